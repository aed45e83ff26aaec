// The brand's menu: a rounded `canvas` panel inside a boundary, over a soft shadow, holding
// compact items (BrandMenuItem) and separators (BrandMenuSeparator).
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

Menu {
    id: menu

    padding: 5
    // Room for the shadow; the menu stays inside the window.
    margins: 6
    delegate: BrandMenuItem {}

    background: Item {
        implicitWidth: 200
        implicitHeight: 36

        // A shadow of two faint layers a little below the panel.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            anchors.topMargin: -1
            radius: 12
            color: Brand.faded(Brand.dark ? "black" : Brand.wash, Brand.dark ? 0.25 : 0.05)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            anchors.bottomMargin: -2
            radius: 10
            color: Brand.faded(Brand.dark ? "black" : Brand.wash, Brand.dark ? 0.35 : 0.08)
        }
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: Brand.canvas
            border.width: 1
            border.color: Brand.stroke
        }
    }
}
