// A compact separator between groups of menu items.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

MenuSeparator {
    horizontalPadding: 6
    verticalPadding: 3

    contentItem: Rectangle {
        implicitWidth: 160
        implicitHeight: 1
        color: Brand.faded(Brand.wash, 0.14)
    }
}
