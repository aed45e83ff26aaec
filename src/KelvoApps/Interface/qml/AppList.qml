import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The library as a list: a header row over one AppRow per visible app, keyed by catalog id.
ListView {
    id: list

    required property var appModel

    objectName: "appList"
    clip: true
    model: appModel.visible
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: false
    ScrollBar.vertical: BrandScrollBar {}

    // The list view of Qt 6.4 cannot create a bound header (pragma ComponentBehavior), so the
    // header and the rows read this file's ids unbound.
    // qmllint disable unqualified
    header: RowLayout {
        width: list.width
        height: implicitHeight + 30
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
            Layout.preferredWidth: 150
            Layout.rightMargin: 28
            implicitHeight: 1
        }
    }

    delegate: AppRow {
        width: ListView.view.width
        appModel: list.appModel
    }
    // qmllint enable unqualified

    component ColumnHeader: Label {
        font.pixelSize: 9
        font.weight: Font.DemiBold
        font.family: "monospace"
        font.letterSpacing: 1.4
        color: Brand.muted
    }
}
