// A menu item in the brand's look: its text stands at the same place whether or not the item
// can be checked (the check mark sits at the right end), and the current item is a rounded
// `accent` band with its text in `canvas`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import KelvoApps

MenuItem {
    id: item

    readonly property color textColor: highlighted ? Brand.canvas : Brand.ink

    horizontalPadding: 10
    verticalPadding: 4
    rightPadding: horizontalPadding + (checkable ? 22 : 0)
    spacing: 8
    font.pixelSize: 13
    implicitHeight: Math.max(26, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Text {
        text: item.text
        font: item.font
        color: item.textColor
        opacity: item.enabled ? 1 : 0.4
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: Shape {
        objectName: "checkMark"
        x: item.width - width - item.horizontalPadding
        y: (item.height - height) / 2
        width: 14
        height: 14
        visible: item.checkable && item.checked
        ShapePath {
            strokeColor: item.textColor
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 2
            startY: 7.5
            PathLine { x: 5.5; y: 11 }
            PathLine { x: 12; y: 3.5 }
        }
    }

    arrow: null

    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 26
        radius: 5
        color: item.highlighted ? Brand.accent : "transparent"
    }
}
