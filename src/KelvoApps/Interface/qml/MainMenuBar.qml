// The window's menus: the application menu with the hub update check, Settings… and Quit,
// and the Help menu. By keyboard as on the Linux desktops: F10 opens the first menu, Alt and
// a title's underlined letter its menu (underlined only while Alt is held), Left and Right move
// between open menus; F1 is Help. The titles stand on the toolbar's background, their text on
// the line of the toolbar's labels.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import KelvoApps

MenuBar {
    id: bar

    required property var shell

    /// Opens the first menu through its title, as a click on it does, so that the bar moves
    /// between its menus.
    function openFirstMenu() {
        (bar.itemAt(0) as MenuBarItem).clicked();
    }

    background: null

    // A title opens a menu: told as a menu item, not as a second menu bar.
    delegate: MenuBarItem {
        id: title
        height: menuBar ? menuBar.availableHeight : implicitHeight
        topPadding: 0
        bottomPadding: 0
        // The toolbar's labels are 13 pixels high and centred in the bar.
        font.pixelSize: 13
        Accessible.role: Accessible.MenuItem

        contentItem: MnemonicLabel {
            objectName: "menuTitleText"
            text: title.text
            font: title.font
            color: title.palette.buttonText
            verticalAlignment: Text.AlignVCenter
            mnemonicVisible: AltKey.held
        }
    }

    Shortcut {
        sequence: "F10"
        context: Qt.WindowShortcut
        onActivated: bar.openFirstMenu()
    }
    Shortcut {
        sequence: "F1"
        context: Qt.WindowShortcut
        onActivated: bar.shell.showHelp()
    }

    ShortcutMenu {
        objectName: "applicationMenu"
        title: "&Kelvo Hub"

        Action {
            objectName: "checkHubUpdatesAction"
            text: "Check for Kelvo Hub Updates\u2026"
            onTriggered: bar.shell.checkForHubUpdates()
        }
        BrandMenuSeparator {}
        Action {
            objectName: "settingsAction"
            text: "Settings\u2026"
            shortcut: "Ctrl+,"
            onTriggered: bar.shell.showSettings()
        }
        BrandMenuSeparator {}
        Action {
            objectName: "quitAction"
            text: "Quit Kelvo Hub"
            shortcut: "Ctrl+Q"
            onTriggered: bar.shell.quit()
        }
    }
    ShortcutMenu {
        objectName: "helpMenu"
        title: "&Help"

        Action {
            objectName: "helpAction"
            text: "Kelvo Hub Help"
            onTriggered: bar.shell.showHelp()
        }
        BrandMenuSeparator {}
        Action {
            objectName: "feedbackAction"
            text: "Send Feedback\u2026"
            onTriggered: bar.shell.openFeedback()
        }
        Action {
            objectName: "websiteAction"
            text: "Kelvo Labs Website"
            onTriggered: bar.shell.openWebsite()
        }
    }
}
