// The brand's push button. `prominent`: filled with `accent`, its label in `canvas`. Otherwise
// bordered: a faint fill inside a boundary, its label in `ink`; or `borderless`, with no fill
// until the pointer is over it. Disabled, every kind turns grey with a `muted` label.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

Button {
    id: button

    property bool prominent: false
    property bool borderless: false
    /// A symbol shown before the text, or "".
    property string symbol: ""
    property color symbolColor: labelColor
    property int minimumWidth: 0
    property bool small: false
    property bool semibold: false
    property int verticalInset: small ? 3 : 5
    property int horizontalInset: small ? 8 : 12

    readonly property color labelColor: !enabled ? Brand.muted : prominent ? Brand.canvas : Brand.ink
    readonly property color fillColor: {
        if (!enabled)
            return Brand.faded(Brand.wash, 0.07);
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
    Accessible.name: text

    contentItem: ButtonLabel {
        symbol: button.symbol
        text: button.text
        font: button.font
        color: button.labelColor
        symbolColor: button.enabled ? button.symbolColor : Brand.muted
    }

    background: Rectangle {
        radius: 6
        color: button.fillColor
        border.width: button.enabled && !button.prominent && !button.borderless ? 1 : 0
        border.color: Brand.stroke

        FocusRing {
            shown: button.visualFocus
            cornerRadius: 6
        }
    }
}
