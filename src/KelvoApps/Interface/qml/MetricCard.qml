import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// One metric of the library header: caption and symbol over a value and its note.
Rectangle {
    id: card

    property string caption
    property string value
    property string note
    property string icon

    radius: 12
    color: Brand.panel
    border.width: 1
    border.color: Brand.faded(Brand.wash, 0.04)
    implicitHeight: column.implicitHeight + 32
    Accessible.role: Accessible.StaticText
    Accessible.name: caption + " " + value + " " + note

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 13

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: card.caption
                font.pixelSize: 9
                font.weight: Font.DemiBold
                font.family: "monospace"
                font.letterSpacing: 1
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            SymbolImage {
                name: card.icon
                color: Brand.accent
                size: 14
            }
        }
        Row {
            spacing: 9
            Label {
                id: valueLabel
                objectName: "valueLabel"
                text: card.value
                font.pixelSize: 29
                font.weight: Font.Medium
                color: Brand.ink
            }
            Label {
                y: valueLabel.baselineOffset - baselineOffset
                text: card.note
                font.pixelSize: 11
                color: Brand.muted
            }
        }
    }
}
