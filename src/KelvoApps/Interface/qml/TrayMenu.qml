// The tray icon and its menu, kept live from the model: the summary and queue lines, the
// release check, the hub's restart to update, the automatic-update switch and Quit.
import QtQuick
import Qt.labs.platform as Platform
import KelvoApps

Platform.SystemTrayIcon {
    id: tray

    required property var model
    required property var shell

    readonly property bool installing: model.activeID !== null && model.activeID !== undefined
    readonly property int queuedCount: model.queue.length + (installing ? 1 : 0)

    tooltip: "Kelvo Hub"
    // Shown only once it has its icon: the tray shows itself as soon as it is made visible,
    // and an icon given at creation arrives only after that. The desktop's panel follows its
    // appearance, and so does `accent`: gold on a dark panel, brown on a light one.
    Component.onCompleted: {
        tray.icon.source = Qt.binding(() => Symbols.source("square.stack.3d.up", Brand.accent));
        tray.visible = true;
    }

    menu: Platform.Menu {
        objectName: "trayMenu"

        Platform.MenuItem {
            objectName: "openItem"
            text: "Open Kelvo Hub"
            onTriggered: tray.shell.openWindow()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            objectName: "summaryItem"
            text: tray.model.installedCount + " installed \u00b7 " + tray.model.updateCount + " updates"
            enabled: false
        }
        Platform.MenuItem {
            objectName: "checkItem"
            text: "Check for Updates"
            enabled: !tray.model.checking
            onTriggered: tray.model.startRefresh()
        }
        Platform.MenuItem {
            objectName: "restartItem"
            text: "Restart Kelvo Hub to Update"
            visible: tray.model.hubUpdate.hasPreparedUpdate
            enabled: !tray.installing
            onTriggered: tray.model.restartForUpdate()
        }
        Platform.MenuItem {
            id: automaticItem
            objectName: "automaticItem"
            text: "Automatic Updates"
            checkable: true
            checked: tray.model.automatic
            onTriggered: {
                tray.model.automatic = checked;
                checked = Qt.binding(() => tray.model.automatic);
            }
        }
        Platform.MenuItem {
            objectName: "queueItem"
            text: tray.queuedCount + " installations queued"
            visible: tray.installing || tray.model.queue.length > 0
            enabled: false
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            objectName: "quitItem"
            text: "Quit Kelvo Hub"
            shortcut: "Ctrl+Q"
            onTriggered: tray.shell.quit()
        }
    }
}
