// A text link in `accent`, underlined while the pointer is over it.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

AbstractButton {
    id: link

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 13
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Label {
        text: link.text
        color: Brand.accent
        font.pixelSize: link.font.pixelSize
        font.underline: link.hovered
    }
    background: Item {
        FocusRing {
            shown: link.visualFocus
            cornerRadius: 3
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
