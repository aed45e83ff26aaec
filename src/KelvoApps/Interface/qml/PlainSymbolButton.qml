import QtQuick
import QtQuick.Controls
import KelvoApps

// A plain button that shows one symbol, with an accessible name and an optional tooltip.
AbstractButton {
    id: button

    property string symbol
    property color tint: Brand.muted
    property int size: 14
    property string accessibleName
    property string toolTipText: ""

    implicitWidth: size + 8
    implicitHeight: size + 8
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName

    contentItem: SymbolImage {
        name: button.symbol
        color: button.tint
        size: button.size
        opacity: button.enabled ? (button.down ? 0.6 : 1) : 0.35
    }
    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Brand.accent
    }

    ToolTip.visible: toolTipText !== "" && hovered
    ToolTip.text: toolTipText
    ToolTip.delay: 600
}
