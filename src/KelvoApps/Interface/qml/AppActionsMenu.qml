import QtQuick
import QtQuick.Controls
import KelvoApps

// The row's actions menu: details, reveal the installed copy, the website, and whether the
// app may update automatically.
PlainSymbolButton {
    id: button

    required property var appModel
    required property var record

    readonly property string appName: record.app.name
    readonly property bool installed: record.installed != null
    readonly property bool appStoreCopy: installed && record.installed.appStore
    readonly property bool allowed: appModel.excluded.indexOf(record.id) < 0
    property alias menu: menu

    symbol: "ellipsis"
    accessibleName: "Actions for " + appName
    onClicked: menu.open()

    Menu {
        id: menu
        y: button.height

        MenuItem {
            objectName: "detailsItem"
            text: "App details"
            onTriggered: button.appModel.selected = button.record
        }
        MenuItem {
            objectName: "revealItem"
            text: "Show in Finder"
            visible: button.installed
            height: visible ? implicitHeight : 0
            onTriggered: Desktop.reveal(button.record.installed.url)
        }
        MenuItem {
            objectName: "websiteItem"
            text: "Visit website"
            onTriggered: Qt.openUrlExternally(button.record.app.websiteURL)
        }
        MenuItem {
            objectName: "autoUpdateItem"
            text: "Allow auto-update"
            visible: !button.appStoreCopy
            height: visible ? implicitHeight : 0
            checkable: true
            checked: button.allowed
            onToggled: {
                button.appModel.setAppExcluded(button.record.id, !checked)
                checked = Qt.binding(() => button.allowed)
            }
        }
    }
}
