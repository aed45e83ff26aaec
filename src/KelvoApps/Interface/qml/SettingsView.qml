import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The settings sheet's content: automatic app and hub updates with the hub update row, the
// check interval, opening at login, the trust line, the last login-item failure and a footer
// with the running version and "Done". Every control writes the model only on user action.
// Shorter than its content, the settings scroll and the footer stays in view at the bottom.
Rectangle {
    id: settings

    required property var model
    required property var shell

    signal done

    readonly property var hub: model.hubUpdate
    readonly property int margin: 28
    readonly property int spacing: 23

    color: Brand.canvas
    implicitWidth: 540
    implicitHeight: margin + column.implicitHeight + spacing + footer.implicitHeight + margin

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: settings.done()
    }

    BrandScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        anchors.bottomMargin: settings.spacing
        contentHeight: settings.margin + column.implicitHeight

        ColumnLayout {
            id: column
            x: settings.margin
            y: settings.margin
            width: scroll.availableWidth - 2 * settings.margin
            spacing: settings.spacing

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

        }
        FocusReveal {
            flickable: scroll.contentItem as Flickable
        }
    }

    RowLayout {
        id: footer
        objectName: "settingsFooter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: settings.margin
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
