pragma ComponentBehavior: Bound
// The sidebar's LIBRARY and COLLECTIONS rows. For the keyboard the rows are one stop of the
// tab chain (the current row); Up and Down move the focus from row to row, Return or Space
// chooses the focused row. `compact`: the headers and rows stand closer. Given less height than
// its rows need, the collections scroll.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

ColumnLayout {
    id: list

    required property var appModel
    required property int installedCount
    /// The number of App Store listings, or null when they failed to load (no count shown).
    required property var appStoreCount

    readonly property var collections: ["Audio", "Image", "Video", "PDF", "Markdown", "Utilities"]
    property bool compact: false
    /// The space above the LIBRARY and the COLLECTIONS headers with the roomy spacing.
    readonly property int roomyLibraryMargin: 10
    readonly property int roomyCollectionsMargin: 18
    readonly property int headerBottomMargin: 4
    /// The height the headers and rows take with the roomy spacing.
    readonly property real roomyHeight: 2 * (libraryHeader.implicitHeight + headerBottomMargin) + roomyLibraryMargin
                                        + roomyCollectionsMargin + rows().length * allRow.roomyHeight

    /// The rows in their order on screen.
    function rows() {
        const all = [allRow, installedRow, updatesRow, appStoreRow];
        for (let index = 0; index < collectionRows.count; ++index)
            all.push(collectionRows.itemAt(index));
        return all;
    }

    function moveFocus(from: Item, step: int) {
        const all = list.rows();
        const next = all[all.indexOf(from) + step];
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason);
    }

    spacing: 0

    component SectionHeader: Label {
        Layout.minimumHeight: implicitHeight
        Layout.leftMargin: 10
        Layout.bottomMargin: list.headerBottomMargin
        color: Brand.muted
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        Accessible.role: Accessible.Heading
    }

    SectionHeader {
        id: libraryHeader
        Layout.topMargin: list.compact ? 4 : list.roomyLibraryMargin
        text: "LIBRARY"
    }
    SidebarRow {
        id: allRow
        compact: list.compact
        objectName: "row-All apps"
        appModel: list.appModel
        title: "All apps"
        symbolName: "square.grid.2x2"
        count: list.appModel.records.length
        onMoved: step => list.moveFocus(allRow, step)
    }
    SidebarRow {
        id: installedRow
        compact: list.compact
        objectName: "row-Installed"
        appModel: list.appModel
        title: "Installed"
        symbolName: "internaldrive"
        count: list.installedCount
        onMoved: step => list.moveFocus(installedRow, step)
    }
    SidebarRow {
        id: updatesRow
        compact: list.compact
        objectName: "row-Updates"
        appModel: list.appModel
        title: "Updates"
        symbolName: "arrow.down.circle"
        count: list.appModel.updateCount
        onMoved: step => list.moveFocus(updatesRow, step)
    }
    SidebarRow {
        id: appStoreRow
        compact: list.compact
        objectName: "row-App Store"
        appModel: list.appModel
        title: "App Store"
        symbolName: "apple.logo"
        count: list.appStoreCount
        onMoved: step => list.moveFocus(appStoreRow, step)
    }

    SectionHeader {
        Layout.topMargin: list.compact ? 8 : list.roomyCollectionsMargin
        text: "COLLECTIONS"
    }
    Flickable {
        id: collectionsView
        objectName: "collectionsView"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: contentHeight
        Layout.maximumHeight: contentHeight
        Layout.minimumHeight: Math.min(contentHeight, 2 * allRow.implicitHeight)
        contentHeight: collectionsColumn.implicitHeight
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: BrandScrollBar {}

        Column {
            id: collectionsColumn
            width: collectionsView.width

            Repeater {
                id: collectionRows
                model: list.collections

                delegate: SidebarRow {
                    id: collectionRow
                    required property string modelData
                    width: collectionsColumn.width
                    compact: list.compact
                    objectName: "row-" + modelData
                    appModel: list.appModel
                    title: modelData
                    symbolName: Symbols.symbol(modelData)
                    onMoved: step => list.moveFocus(collectionRow, step)
                }
            }
        }
        FocusReveal {
            flickable: collectionsView
        }
    }
}
