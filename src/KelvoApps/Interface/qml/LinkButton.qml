// A text link in `accent`, underlined while the pointer is over it.
import QtQuick
import QtQuick.Controls
import KelvoApps

AbstractButton {
    id: link

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Label {
        text: link.text
        color: Brand.accent
        font.pixelSize: 13
        font.underline: link.hovered || link.visualFocus
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
