// One sidebar row: symbol, title and an optional count. Choosing it makes its title the
// model's section.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

ItemDelegate {
    id: row

    required property var appModel
    property string title
    property string symbolName
    /// A number, or null for no count.
    property var count: null
    readonly property bool current: appModel.section === title

    Layout.fillWidth: true
    topPadding: 5 + 4
    bottomPadding: 5 + 4
    leftPadding: 10
    rightPadding: 10
    highlighted: current
    Accessible.name: title
    Accessible.role: Accessible.ListItem
    Accessible.selected: current

    onClicked: row.appModel.section = row.title

    background: Rectangle {
        radius: 7
        color: row.current ? Brand.faded(Brand.accent, Brand.dark ? 0.22 : 0.14)
                           : row.hovered ? Brand.faded(Brand.wash, 0.05) : "transparent"
        border.width: row.visualFocus ? 1 : 0
        border.color: Brand.accent
    }

    contentItem: RowLayout {
        spacing: 10

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 16
            SymbolImage {
                anchors.centerIn: parent
                name: row.symbolName
                color: row.current ? Brand.accent : Brand.muted
                size: 15
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.title
            color: Brand.ink
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: row.current ? Font.DemiBold : Font.Normal
        }
        Label {
            objectName: "sidebarCount"
            visible: row.count !== null && row.count !== undefined
            text: visible ? Number(row.count).toFixed(0) : ""
            color: Brand.muted
            font.pixelSize: 11
            font.weight: Font.Medium
            font.family: "monospace"
        }
    }
}
