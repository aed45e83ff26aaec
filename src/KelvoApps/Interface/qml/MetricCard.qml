import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// One metric of the library header: caption and symbol over a value and its note; in a
// short window (`compact`) all of them on one line.
Rectangle {
    id: card

    property string caption
    property string value
    property string note
    property string icon
    property bool compact: false

    radius: 12
    color: Brand.panel
    border.width: 1
    border.color: Brand.faded(Brand.wash, 0.04)
    implicitHeight: grid.implicitHeight + 2 * grid.anchors.margins

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.margins: card.compact ? 10 : 16
        columns: 3
        rowSpacing: 13
        columnSpacing: 14

        // Read once, as one text: the caption tells the whole card, the other labels stay out
        // of the tree.
        Label {
            Accessible.name: card.caption + " " + card.value + " " + card.note
            Layout.row: 0
            Layout.column: 0
            Layout.fillWidth: !card.compact
            text: card.caption
            font.pixelSize: Fonts.caption(9)
            font.weight: Font.DemiBold
            font.family: "monospace"
            font.letterSpacing: 1
            color: Brand.muted
        }
        Row {
            Layout.row: card.compact ? 0 : 1
            Layout.column: card.compact ? 1 : 0
            Layout.columnSpan: card.compact ? 1 : 3
            Layout.fillWidth: card.compact
            spacing: 9
            Label {
                id: valueLabel
                objectName: "valueLabel"
                Accessible.ignored: true
                text: card.value
                font.pixelSize: card.compact ? 20 : 29
                font.weight: Font.Medium
                color: Brand.ink
            }
            Label {
                y: valueLabel.baselineOffset - baselineOffset
                Accessible.ignored: true
                text: card.note
                font.pixelSize: 11
                color: Brand.muted
            }
        }
        SymbolImage {
            Layout.row: 0
            Layout.column: 2
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            name: card.icon
            color: Brand.accent
            size: 14
        }
    }
}
