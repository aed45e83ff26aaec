import QtQuick
import QtQuick.Controls
import KelvoApps

// The row's actions menu: details, reveal the installed copy, the website, and whether the
// app may update automatically. The menu is built the first time it is opened: a list of many
// rows would otherwise hold a menu per row that nobody opens.
PlainSymbolButton {
    id: button

    required property var appModel
    required property var record

    readonly property string appName: record.app.name
    readonly property bool installed: record.installed != null
    readonly property bool appStoreCopy: installed && record.installed.appStore
    readonly property bool allowed: appModel.excluded.indexOf(record.id) < 0
    /// The menu, once it has been opened; null before.
    readonly property Menu menu: menuLoader.item as Menu

    symbol: "ellipsis"
    accessibleName: "Actions for " + appName
    onClicked: {
        menuLoader.active = true;
        button.menu.open();
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: actions
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // component it loads reads this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: actions
        BrandMenu {
            parent: button
            y: button.height
            // The item moved to with the arrows stands out from the menu.
            palette.light: Brand.faded(Brand.accent, Brand.dark ? 0.22 : 0.14)

            BrandMenuItem {
                objectName: "detailsItem"
                text: "App details"
                onTriggered: button.appModel.selected = button.record
            }
            BrandMenuItem {
                objectName: "revealItem"
                text: "Open Containing Folder"
                visible: button.installed
                height: visible ? implicitHeight : 0
                onTriggered: Desktop.reveal(button.record.installed.url)
            }
            BrandMenuItem {
                objectName: "websiteItem"
                text: "Visit website"
                onTriggered: Qt.openUrlExternally(button.record.app.websiteURL)
            }
            BrandMenuItem {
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
    // qmllint enable unqualified
}
