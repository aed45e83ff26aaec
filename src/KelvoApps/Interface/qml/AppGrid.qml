import QtQuick
import QtQuick.Controls
import KelvoApps

// The library as a grid of cards: columns at least 260 wide share the width, 14 apart,
// with a margin of 24 around the grid.
GridView {
    id: grid

    required property var appModel

    readonly property int spacing: 14
    readonly property int columns: Math.max(1, Math.floor((width - 48 + spacing) / (260 + spacing)))

    objectName: "appGrid"
    clip: true
    model: appModel.visible
    boundsBehavior: Flickable.StopAtBounds
    leftMargin: 24
    topMargin: 24
    bottomMargin: 24 - spacing
    cellWidth: Math.floor((width - 48 + spacing) / columns)
    cellHeight: (measure.item ? (measure.item as Item).implicitHeight : 250) + spacing
    ScrollBar.vertical: BrandScrollBar {}

    // Every card has the same height: the summary sits in a box of fixed height.
    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so its
    // card and, alike, the delegates read this file's ids unbound.
    // qmllint disable unqualified
    Loader {
        id: measure
        visible: false
        active: grid.appModel.records.length > 0
        sourceComponent: GridCard {
            appModel: grid.appModel
            record: grid.appModel.records[0]
        }
    }

    delegate: Item {
        id: cell
        required property var record
        width: grid.cellWidth
        height: grid.cellHeight
        GridCard {
            width: cell.width - grid.spacing
            height: cell.height - grid.spacing
            appModel: grid.appModel
            record: cell.record
        }
    }
    // qmllint enable unqualified
}
