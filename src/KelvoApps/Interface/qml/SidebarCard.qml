// The sidebar's bottom card: whether automatic updates are on, and a way to the settings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: card

    required property var model

    implicitHeight: content.implicitHeight + 34
    radius: 10
    color: Brand.faded(Brand.wash, 0.025)

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 17
        spacing: 11

        RowLayout {
            spacing: 6
            SymbolImage {
                name: card.model.automatic ? "checkmark.shield" : "slider.horizontal.3"
                color: Brand.accent
                size: 13
            }
            Label {
                objectName: "cardTitle"
                text: card.model.automatic ? "Auto-update is on" : "You\u2019re in control"
                color: Brand.accent
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
        Label {
            objectName: "cardText"
            Layout.fillWidth: true
            text: card.model.automatic ? "Updates wait until your apps are closed." : "Choose when your apps update."
            color: Brand.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        AbstractButton {
            id: settingsButton
            objectName: "cardSettingsButton"
            text: "Settings"
            padding: 0
            focusPolicy: Qt.StrongFocus
            // The toolbar has a "Settings" button too; this one tells where it leads from.
            Accessible.name: "Auto-update settings"
            onClicked: card.model.showSettings = true

            background: Item {
                FocusRing {
                    shown: settingsButton.visualFocus
                    cornerRadius: 3
                }
            }

            contentItem: RowLayout {
                spacing: 5
                SymbolImage {
                    name: "gearshape"
                    color: Brand.ink
                    size: 12
                }
                Label {
                    text: settingsButton.text
                    color: Brand.ink
                    font.pixelSize: 12
                }
            }
        }
    }
}
