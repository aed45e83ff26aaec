import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The settings sheet's content: automatic app and hub updates with the hub update row, the
// check interval, opening at login, the trust line, the last login-item failure and a footer
// with the running version and "Done". Every control writes the model only on user action.
Rectangle {
    id: settings

    required property var model
    required property var shell

    signal done

    readonly property var hub: model.hubUpdate

    color: Brand.canvas
    implicitWidth: 540
    implicitHeight: column.implicitHeight + 56

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: settings.done()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 28
        spacing: 23

        Label {
            Layout.fillWidth: true
            text: "Make yourself at home."
            font.family: Fonts.title
            font.weight: Fonts.titleWeight
            font.pixelSize: 26
            color: Brand.ink
        }
        Label {
            text: "Kelvo Hub settings"
            font.pixelSize: 12
            color: Brand.muted
        }

        SettingsCard {
            Layout.fillWidth: true
            appModel: settings.model
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: "checkmark.shield"
                color: Brand.muted
                size: 13
            }
            Label {
                Layout.fillWidth: true
                text: "Downloads are checked against their published checksum and Kelvo’s signing identity before installation."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Brand.muted
            }
        }

        Label {
            objectName: "settingsError"
            Layout.fillWidth: true
            visible: settings.model.settingsError != null
            text: settings.model.settingsError != null ? settings.model.settingsError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Brand.warning
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "versionLabel"
                text: "Version " + settings.hub.version
                font.pixelSize: 11
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            ProminentButton {
                objectName: "doneButton"
                text: "Done"
                minimumWidth: 72
                onClicked: settings.done()
            }
        }
    }
}
