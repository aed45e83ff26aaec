// The brand's push button. `prominent`: filled with `accent`, its label in `canvas`. Otherwise
// bordered: a faint fill inside a boundary, its label in `ink`; or `borderless`, with no fill
// until the pointer is over it. Disabled, every kind keeps its own look, faded: plainly weaker
// than any enabled button beside it, and never gaining a fill it does not have.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

Button {
    id: button

    property bool prominent: false
    property bool borderless: false
    /// What the button shows and is named: its text, unless the text must differ (a title
    /// whose "&" is doubled so that it marks no shortcut letter).
    property string label: text
    /// A symbol shown before the text, or "".
    property string symbol: ""
    property color symbolColor: labelColor
    property int minimumWidth: 0
    property bool small: false
    property bool semibold: false
    property int verticalInset: small ? 3 : 5
    property int horizontalInset: small ? 8 : 12

    readonly property color labelColor: prominent ? Brand.canvas : Brand.ink
    readonly property color fillColor: {
        if (prominent)
            return down ? Qt.darker(Brand.accent, 1.18) : hovered ? Qt.darker(Brand.accent, 1.07) : Brand.accent;
        const base = borderless ? 0 : 0.06;
        return Brand.faded(Brand.wash, down ? base + 0.12 : hovered ? base + 0.06 : base);
    }

    implicitWidth: Math.max(minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(small ? 22 : 28, implicitContentHeight + topPadding + bottomPadding)
    topPadding: verticalInset
    bottomPadding: verticalInset
    leftPadding: horizontalInset
    rightPadding: horizontalInset
    font.pixelSize: small ? 11 : 13
    font.weight: semibold ? Font.DemiBold : Font.Medium
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: label

    contentItem: ButtonLabel {
        symbol: button.symbol
        text: button.label
        font: button.font
        color: button.labelColor
        symbolColor: button.symbolColor
    }

    background: Rectangle {
        radius: 6
        color: button.fillColor
        border.width: !button.prominent && !button.borderless ? 1 : 0
        border.color: Brand.stroke

        FocusRing {
            shown: button.visualFocus
            cornerRadius: 6
        }
    }
}
