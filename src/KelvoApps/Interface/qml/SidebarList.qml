pragma ComponentBehavior: Bound
// The sidebar's LIBRARY and COLLECTIONS rows. For the keyboard the rows are one stop of the
// tab chain (the current row); Up and Down move the focus from row to row, Return or Space
// chooses the focused row.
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
        Layout.leftMargin: 10
        Layout.topMargin: 10
        Layout.bottomMargin: 4
        color: Brand.muted
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        Accessible.role: Accessible.Heading
    }

    SectionHeader {
        text: "LIBRARY"
    }
    SidebarRow {
        id: allRow
        objectName: "row-All apps"
        appModel: list.appModel
        title: "All apps"
        symbolName: "square.grid.2x2"
        count: list.appModel.records.length
        onMoved: step => list.moveFocus(allRow, step)
    }
    SidebarRow {
        id: installedRow
        objectName: "row-Installed"
        appModel: list.appModel
        title: "Installed"
        symbolName: "internaldrive"
        count: list.installedCount
        onMoved: step => list.moveFocus(installedRow, step)
    }
    SidebarRow {
        id: updatesRow
        objectName: "row-Updates"
        appModel: list.appModel
        title: "Updates"
        symbolName: "arrow.down.circle"
        count: list.appModel.updateCount
        onMoved: step => list.moveFocus(updatesRow, step)
    }
    SidebarRow {
        id: appStoreRow
        objectName: "row-App Store"
        appModel: list.appModel
        title: "App Store"
        symbolName: "apple.logo"
        count: list.appStoreCount
        onMoved: step => list.moveFocus(appStoreRow, step)
    }

    SectionHeader {
        text: "COLLECTIONS"
        Layout.topMargin: 18
    }
    Repeater {
        id: collectionRows
        model: list.collections

        delegate: SidebarRow {
            id: collectionRow
            required property string modelData
            objectName: "row-" + modelData
            appModel: list.appModel
            title: modelData
            symbolName: Symbols.symbol(modelData)
            onMoved: step => list.moveFocus(collectionRow, step)
        }
    }
}
