pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KelvoApps

// The list/grid switch: a segmented picker of two symbols. It shows `grid` and reports the
// user's choice through picked(); it never writes the model itself.
Rectangle {
    id: picker

    property bool grid: false
    signal picked(bool showGrid)

    implicitWidth: 75
    implicitHeight: 24
    radius: 6
    color: Brand.faded(Brand.wash, 0.06)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "List or grid view"

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: [{ symbol: "list.bullet", grid: false, name: "List" },
                    { symbol: "square.grid.2x2", grid: true, name: "Grid" }]
            delegate: AbstractButton {
                id: segment
                required property var modelData
                readonly property bool chosen: picker.grid === modelData.grid
                objectName: modelData.grid ? "gridSegment" : "listSegment"
                width: (picker.width - 4) / 2
                height: picker.height - 4
                focusPolicy: Qt.StrongFocus
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.name
                Accessible.checked: chosen
                onClicked: picker.picked(modelData.grid)
                background: Rectangle {
                    radius: 5
                    color: segment.chosen ? Brand.canvas : "transparent"
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: Brand.accent
                }
                contentItem: Item {
                    SymbolImage {
                        anchors.centerIn: parent
                        name: segment.modelData.symbol
                        color: segment.chosen ? Brand.accent : Brand.muted
                        size: 13
                    }
                }
            }
        }
    }
}
