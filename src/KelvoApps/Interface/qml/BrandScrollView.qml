// A vertical scroll view whose content takes its width, with the brand's scroll bar at the
// right edge while the content overflows.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

ScrollView {
    id: scroll

    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical: BrandScrollBar {
        parent: scroll
        x: scroll.mirrored ? 0 : scroll.width - width
        y: scroll.topPadding
        height: scroll.availableHeight
    }
}
