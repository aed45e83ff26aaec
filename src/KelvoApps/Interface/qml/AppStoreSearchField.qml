// The App Store screen's search box, with a clear button while it holds text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: box

    required property var store

    implicitWidth: 212
    implicitHeight: row.implicitHeight + 2 * 9
    radius: 8
    color: Brand.faded(Brand.wash, 0.06)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 9
        spacing: 7

        SymbolImage {
            name: "magnifyingglass"
            color: Brand.muted
            size: 14
        }
        TextField {
            id: field
            objectName: "appStoreSearch"
            Layout.fillWidth: true
            padding: 0
            background: null
            color: Brand.ink
            placeholderText: "Search App Store apps"
            placeholderTextColor: Brand.muted
            font.pixelSize: 13
            selectByMouse: true
            text: box.store.search
            Accessible.name: "Search App Store apps"
            onTextEdited: box.store.search = text
        }
        AbstractButton {
            objectName: "appStoreClearSearch"
            visible: box.store.search.length > 0
            implicitWidth: 14
            implicitHeight: 14
            Accessible.name: "Clear App Store search"
            Accessible.role: Accessible.Button
            onClicked: box.store.search = ""

            contentItem: SymbolImage {
                name: "xmark.circle.fill"
                color: Brand.muted
                size: 14
            }
            background: null
        }
    }
}
