import QtQuick
import QtQuick.Controls
import KelvoApps

// The bordered button: a faint fill with a thin stroke, its label in `ink`.
Button {
    id: button

    property int minimumWidth: 0
    property bool small: false

    implicitWidth: Math.max(minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: small ? 3 : 5
    bottomPadding: small ? 3 : 5
    leftPadding: small ? 8 : 12
    rightPadding: small ? 8 : 12
    font.pixelSize: small ? 11 : 13
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: Brand.ink
        opacity: button.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: Brand.faded(Brand.wash, button.down ? 0.14 : button.hovered ? 0.1 : 0.06)
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Brand.accent : Brand.faded(Brand.wash, 0.16)
    }
}
