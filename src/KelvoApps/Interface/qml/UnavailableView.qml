import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The standard presentation for content that is not there: symbol, title, description and
// at most one button, centred in the area.
Item {
    id: view

    property string title
    property string symbol
    property string description
    /// No button while empty.
    property string buttonText: ""
    property bool buttonEnabled: true
    signal buttonClicked

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 420)
        spacing: 10

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 4
            name: view.symbol
            color: Brand.muted
            size: 40
        }
        Label {
            objectName: "titleLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Brand.ink
        }
        Label {
            objectName: "descriptionLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Brand.muted
        }
        BorderedButton {
            objectName: "actionButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            visible: view.buttonText !== ""
            text: view.buttonText
            enabled: view.buttonEnabled
            Accessible.name: text
            onClicked: view.buttonClicked()
        }
    }
}
