import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

// The filter bar: the section in capitals, the number of apps listed, the search field and
// the list/grid switch. The field writes the model only on the user's edits.
RowLayout {
    id: bar

    required property var appModel

    spacing: 8

    Label {
        objectName: "sectionLabel"
        text: bar.appModel.section.toUpperCase()
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.family: "monospace"
        font.letterSpacing: 1.5
        color: Brand.muted
    }
    Label {
        objectName: "countLabel"
        text: String(bar.appModel.visible.count)
        font.pixelSize: 11
        font.weight: Font.Medium
        font.family: "monospace"
        color: Brand.accent
    }
    Item { Layout.fillWidth: true }

    SearchField {
        Layout.preferredWidth: 225
        text: bar.appModel.search
        placeholder: "Search your apps"
        accessibleName: "Search apps"
        clearName: "Clear search"
        fieldObjectName: "searchField"
        clearObjectName: "clearSearchButton"
        onEdited: edit => bar.appModel.search = edit
        onCleared: bar.appModel.search = ""
    }

    SegmentedPicker {
        /// Whether the grid is chosen, as the picker shows it.
        readonly property bool grid: bar.appModel.grid

        objectName: "viewPicker"
        Layout.preferredWidth: 75
        Accessible.name: "List or grid view"
        segments: [{ symbol: "list.bullet", name: "List", objectName: "listSegment" },
                   { symbol: "square.grid.2x2", name: "Grid", objectName: "gridSegment" }]
        currentIndex: grid ? 1 : 0
        onPicked: index => bar.appModel.grid = index === 1
    }
}
