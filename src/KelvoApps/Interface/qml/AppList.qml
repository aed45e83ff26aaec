import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The library as a list: a header row over one AppRow per visible app, keyed by catalog id.
// For the keyboard the list is one stop of the tab chain, the current row with its controls;
// Up and Down move the focus from row to row. A row the focus lands on out of sight scrolls
// into view.
ListView {
    id: list

    required property var appModel
    /// The widest the rows grow; in a wider view they stand centred.
    property real readableWidth: width
    /// A short window: the header row takes less height.
    property bool compact: false
    /// The action column of every row: 115, or wider when the widest state, "Quit & Update…"
    /// with its cancel button (7 apart, 19 wide), needs more in the system's font.
    readonly property real actionWidth: Math.max(115, Math.ceil(quitMeasure.implicitWidth) + 7 + 19)
    readonly property real rowWidth: Math.min(width, readableWidth)
    readonly property real rowX: Math.round((width - rowWidth) / 2)

    objectName: "appList"
    clip: true
    model: appModel.visible
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: false
    ScrollBar.vertical: BrandScrollBar {}
    Accessible.role: Accessible.List

    /// Moves the focus `step` rows down (up when negative), never past either end.
    function moveFocus(step: int) {
        const next = list.currentIndex + step;
        if (next < 0 || next >= list.count)
            return;
        list.positionViewAtIndex(next, ListView.Contain);
        // Focused first, made current by it: a row that stopped being current while it held
        // the focus would stay a stop of the tab chain.
        (list.itemAtIndex(next) as AppRow).focusRow();
    }

    // The list view of Qt 6.4 cannot create a bound header (pragma ComponentBehavior), so the
    // header and the rows read this file's ids unbound.
    // qmllint disable unqualified
    header: RowLayout {
        x: list.rowX
        width: list.rowWidth
        height: implicitHeight + (list.compact ? 16 : 30)
        // The columns stand over the rows' version column and their action and menu.
        spacing: 0
        ColumnHeader {
            Layout.leftMargin: 28
            Layout.fillWidth: true
            text: "APP"
        }
        ColumnHeader {
            Layout.preferredWidth: 105
            text: "VERSION"
        }
        Item {
            Layout.preferredWidth: list.actionWidth + 16 + 19
            Layout.rightMargin: 28
            implicitHeight: 1
        }
    }

    delegate: AppRow {
        required property int index
        objectName: "appRow"
        x: list.rowX
        width: list.rowWidth
        capped: list.rowWidth < list.width
        appModel: list.appModel
        actionWidth: list.actionWidth
        current: ListView.isCurrentItem
        // A click or Tab that lands in a row makes it the current one.
        onActiveFocusChanged: {
            if (activeFocus)
                list.currentIndex = index;
        }
        Keys.onUpPressed: list.moveFocus(-1)
        Keys.onDownPressed: list.moveFocus(1)
    }

    BorderedButton {
        id: quitMeasure
        visible: false
        small: true
        text: "Quit & Update…"
    }
    // qmllint enable unqualified

    FocusReveal {
        flickable: list
    }

    component ColumnHeader: Label {
        font.pixelSize: Fonts.caption(9)
        font.weight: Font.DemiBold
        font.family: "monospace"
        font.letterSpacing: 1.4
        color: Brand.muted
    }
}
