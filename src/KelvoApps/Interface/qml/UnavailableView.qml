import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

// The standard presentation for content that is not there: symbol, title, an optional
// description and at most one action, a button or a link, centred in the area.
Item {
    id: view

    property string title
    property string symbol
    property string description
    /// No button while empty.
    property string buttonText: ""
    property bool buttonEnabled: true
    /// The action is a link rather than a button.
    property bool buttonIsLink: false
    /// The object name of the action, for whoever looks it up.
    property string buttonObjectName: "actionButton"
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
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "descriptionLabel"
            Layout.fillWidth: true
            visible: view.description !== ""
            horizontalAlignment: Text.AlignHCenter
            text: view.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Brand.muted
        }
        BorderedButton {
            objectName: view.buttonIsLink ? "" : view.buttonObjectName
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            visible: view.buttonText !== "" && !view.buttonIsLink
            text: view.buttonText
            enabled: view.buttonEnabled
            onClicked: view.buttonClicked()
        }
        LinkButton {
            objectName: view.buttonIsLink ? view.buttonObjectName : ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            visible: view.buttonText !== "" && view.buttonIsLink
            text: view.buttonText
            onClicked: view.buttonClicked()
        }
    }
}
