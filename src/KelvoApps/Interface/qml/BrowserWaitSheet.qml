import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// Shown while the sign-in page is open in the browser: the sign-in waits for the browser to
// come back, and Cancel (or closing the sheet) ends it.
SheetWindow {
    id: sheet

    required property var account

    objectName: "browserWaitSheet"
    title: "Sign in to Kelvo"
    presented: account.waitingForBrowser
    width: 380
    preferredHeight: column.implicitHeight + 56
    minimumWidth: width
    maximumWidth: width
    minimumHeight: preferredHeight
    maximumHeight: preferredHeight
    onDismissed: {
        if (account.waitingForBrowser)
            account.closeBrowserSheet();
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 28
        spacing: 12

        RowLayout {
            spacing: 10
            Spinner {
                running: sheet.visible
                size: 22
                Accessible.name: "Waiting for the browser"
            }
            Label {
                text: "Waiting for your browser…"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Brand.ink
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Finish signing in on the page that opened in your browser. Kelvo Hub continues once you’re done."
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Brand.muted
        }
        BorderedButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignRight
            text: "Cancel"
            focus: true
            Accessible.name: text
            onClicked: sheet.account.closeBrowserSheet()
            Keys.onEscapePressed: sheet.account.closeBrowserSheet()
        }
    }
}
