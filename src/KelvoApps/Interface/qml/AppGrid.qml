import QtQuick
import QtQuick.Controls
import KelvoApps

// The library as a grid of cards: columns at least 260 wide share the width, 14 apart,
// with a margin of 24 around the grid, at most `readableWidth` wide. For the keyboard the grid
// is one stop of the tab chain, the current card with its controls; the arrows move the focus
// from card to card. A card the focus lands on out of sight scrolls into view.
GridView {
    id: grid

    required property var appModel

    /// The widest the grid grows, margins included; in a wider view it stands centred.
    property real readableWidth: width
    readonly property int spacing: 14
    readonly property real sideMargin: 24 + Math.max(0, Math.floor((width - readableWidth) / 2))
    readonly property real gridWidth: width - 2 * sideMargin
    readonly property int columns: Math.max(1, Math.floor((gridWidth + spacing) / (260 + spacing)))
    readonly property real cardWidth: Math.floor((gridWidth - (columns - 1) * spacing) / columns)

    objectName: "appGrid"
    clip: true
    model: appModel.visible
    boundsBehavior: Flickable.StopAtBounds
    topMargin: 24
    bottomMargin: 24 - spacing
    // The view's cells span its whole width (so a wheel anywhere scrolls it, and the scroll
    // bar stays at its edge); each card is placed in the centred grid from its column.
    cellWidth: (width - 1) / columns
    cellHeight: (measure.item ? (measure.item as Item).implicitHeight : 250) + spacing
    ScrollBar.vertical: BrandScrollBar {}
    Accessible.role: Accessible.List

    /// Moves the focus `step` cards on (back when negative), never past either end.
    function moveFocus(step: int) {
        const next = grid.currentIndex + step;
        if (next < 0 || next >= grid.count)
            return;
        grid.positionViewAtIndex(next, GridView.Contain);
        // Focused first, made current by it: a card that stopped being current while it held
        // the focus would stay a stop of the tab chain.
        (grid.itemAtIndex(next).children[0] as GridCard).focusCard();
    }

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

    FocusReveal {
        flickable: grid
    }

    delegate: FocusScope {
        id: cell
        required property var record
        required property int index
        readonly property int column: index % grid.columns
        width: grid.cellWidth
        height: grid.cellHeight
        // A click or Tab that lands in a card makes it the current one.
        onActiveFocusChanged: {
            if (activeFocus)
                grid.currentIndex = index;
        }
        Keys.onLeftPressed: grid.moveFocus(-1)
        Keys.onRightPressed: grid.moveFocus(1)
        Keys.onUpPressed: grid.moveFocus(-grid.columns)
        Keys.onDownPressed: grid.moveFocus(grid.columns)
        GridCard {
            current: grid.currentIndex === cell.index
            x: grid.sideMargin + cell.column * (grid.cardWidth + grid.spacing - grid.cellWidth)
            width: grid.cardWidth
            height: cell.height - grid.spacing
            appModel: grid.appModel
            record: cell.record
        }
    }
    // qmllint enable unqualified
}
