import QtQuick
import QtQuick.Controls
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

    Rectangle {
        Layout.preferredWidth: 225
        implicitHeight: search.implicitHeight + 18
        radius: 8
        color: Brand.faded(Brand.wash, 0.04)

        RowLayout {
            anchors.fill: parent
            anchors.margins: 9
            spacing: 7
            SymbolImage {
                name: "magnifyingglass"
                color: Brand.muted
                size: 13
            }
            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                text: bar.appModel.search
                placeholderText: "Search your apps"
                placeholderTextColor: Brand.muted
                color: Brand.ink
                font.pixelSize: 12
                padding: 0
                background: null
                selectByMouse: true
                Accessible.name: "Search apps"
                onTextEdited: bar.appModel.search = text
            }
            PlainSymbolButton {
                objectName: "clearSearchButton"
                visible: bar.appModel.search !== ""
                symbol: "xmark.circle.fill"
                size: 13
                accessibleName: "Clear search"
                onClicked: bar.appModel.search = ""
            }
        }
    }

    ViewPicker {
        objectName: "viewPicker"
        Layout.preferredWidth: 75
        grid: bar.appModel.grid
        onPicked: showGrid => bar.appModel.grid = showGrid
    }
}
