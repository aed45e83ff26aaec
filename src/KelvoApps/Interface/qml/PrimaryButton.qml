// The default button of a sheet or card: filled with `accent`, its label in `canvas`.
import QtQuick
import QtQuick.Controls
import KelvoApps

Button {
    id: button

    Accessible.name: text
    opacity: enabled ? 1 : 0.5

    contentItem: Label {
        text: button.text
        color: Brand.canvas
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 76
        implicitHeight: 28
        radius: 7
        color: button.down ? Qt.darker(Brand.accent, 1.15) : Brand.accent
        border.width: button.visualFocus ? 2 : 0
        border.color: Brand.ink
    }
}
