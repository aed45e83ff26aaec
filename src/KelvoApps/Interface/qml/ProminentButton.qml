import QtQuick
import QtQuick.Controls
import KelvoApps

// The prominent bordered button: filled with the window's tint, its label in `canvas`.
Button {
    id: button

    /// A symbol shown before the text, or "".
    property string symbol: ""
    property int minimumWidth: 0
    property bool semibold: false
    property int verticalInset: 5
    property int horizontalInset: 12

    implicitWidth: Math.max(minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: verticalInset
    bottomPadding: verticalInset
    leftPadding: horizontalInset
    rightPadding: horizontalInset
    Accessible.name: text

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 5
            SymbolImage {
                visible: button.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                color: Brand.canvas
                size: 13
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: Brand.canvas
                font.pixelSize: 13
                font.weight: button.semibold ? Font.DemiBold : Font.Medium
            }
        }
    }

    background: Rectangle {
        radius: 6
        color: button.down ? Qt.darker(Brand.accent, 1.15) : Brand.accent
        opacity: button.enabled ? 1 : 0.45
        border.width: button.visualFocus ? 2 : 0
        border.color: Brand.ink
    }
}
