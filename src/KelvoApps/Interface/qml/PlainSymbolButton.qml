import QtQuick
import QtQuick.Controls.Basic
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
    background: Item {
        FocusRing {
            shown: button.visualFocus
            cornerRadius: 4
            outset: 1
        }
    }

    ToolTip.visible: toolTipText !== "" && hovered
    ToolTip.text: toolTipText
    ToolTip.delay: 600
}
