// The library window's bar: the menus at its leading end; at its trailing end the toolbar's
// release check (Ctrl+R) with its progress indicator, hidden on the App Store screen, and
// the settings button. One slim bar, so that a short window keeps its height for the list.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: toolbar

    required property var model
    required property var shell
    readonly property bool showsLibrary: model.section !== "App Store"

    implicitHeight: 36
    color: Brand.canvas

    Shortcut {
        sequence: "Ctrl+R"
        enabled: checkButton.visible && checkButton.enabled
        onActivated: toolbar.model.startRefresh()
    }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 16
        spacing: 12

        MainMenuBar {
            objectName: "menuBar"
            Layout.fillHeight: true
            shell: toolbar.shell
        }
        Item {
            Layout.fillWidth: true
        }
        Spinner {
            objectName: "checkingIndicator"
            visible: toolbar.showsLibrary && toolbar.model.checking
            running: visible
            size: 18
            Accessible.name: "Checking for updates"
        }
        BrandButton {
            id: checkButton
            objectName: "checkButton"
            visible: toolbar.showsLibrary
            enabled: !toolbar.model.checking
            borderless: true
            text: "Check for Updates"
            symbol: "arrow.clockwise"
            symbolColor: Brand.accent
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Check every app for a newer release (Ctrl+R)"
            onClicked: toolbar.model.startRefresh()
        }
        BrandButton {
            objectName: "settingsButton"
            borderless: true
            text: "Settings"
            symbol: "slider.horizontal.3"
            symbolColor: Brand.accent
            onClicked: toolbar.model.showSettings = true
        }
    }

    Divider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
