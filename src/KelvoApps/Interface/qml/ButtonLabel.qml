// A control's label: an optional symbol before an optional text, centred in the space the
// control gives it.
import QtQuick
import KelvoApps

Item {
    id: label

    property string symbol: ""
    property string text: ""
    property font font
    property color color: Brand.ink
    property color symbolColor: color
    property real symbolSize: font.pixelSize

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, symbolSize)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: label.symbol !== ""
            name: label.symbol
            color: label.symbolColor
            size: label.symbolSize
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: label.text !== ""
            text: label.text
            font: label.font
            color: label.color
        }
    }
}
