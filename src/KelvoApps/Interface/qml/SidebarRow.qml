// One sidebar row: symbol, title and an optional count. Choosing it (click, Return or Space)
// makes its title the model's section. Only the current row is a
// tab stop; Up and Down ask the list to move the focus (moved()).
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
    /// Whether the row stands closer to its neighbours (a short window).
    property bool compact: false
    readonly property int roomyPadding: 5
    /// The row's height with the roomy padding.
    readonly property real roomyHeight: implicitContentHeight + 2 * roomyPadding
    readonly property bool current: appModel.section === title

    /// Up (-1) or Down (+1) was pressed on this row.
    signal moved(int step)

    function choose() {
        row.appModel.section = row.title;
    }

    Layout.fillWidth: true
    Layout.minimumHeight: implicitHeight
    topPadding: compact ? 4 : roomyPadding
    bottomPadding: compact ? 4 : roomyPadding
    leftPadding: 10
    rightPadding: 10
    highlighted: current
    Accessible.name: title
    Accessible.role: Accessible.ListItem
    Accessible.selected: current

    focusPolicy: current ? Qt.StrongFocus : Qt.NoFocus
    onClicked: row.choose()
    Keys.onUpPressed: row.moved(-1)
    Keys.onDownPressed: row.moved(1)
    Keys.onReturnPressed: row.choose()
    Keys.onEnterPressed: row.choose()

    background: Rectangle {
        radius: 7
        color: row.current ? Brand.faded(Brand.accent, Brand.dark ? 0.22 : 0.14)
                           : row.hovered ? Brand.faded(Brand.wash, 0.05) : "transparent"
        border.width: row.visualFocus ? 2 : 0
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
