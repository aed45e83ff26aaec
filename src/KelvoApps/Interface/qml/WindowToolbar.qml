// The library window's bar: the menus at its leading end; at its trailing end the toolbar's
// release check (Ctrl+R) with its progress indicator, hidden on the App Store screen, and
// the settings button. One slim bar, so that a short window keeps its height for the list.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: toolbar

    required property var model
    required property var shell
    readonly property bool showsLibrary: model.section !== "App Store"

    implicitHeight: 36
    color: Brand.canvas

    component BarButton: ToolButton {
        id: barButton
        property string symbol
        display: AbstractButton.TextBesideIcon
        topPadding: 4
        bottomPadding: 4
        icon.source: Symbols.source(barButton.symbol, barButton.enabled ? Brand.accent : Brand.muted)
        icon.color: "transparent"
        icon.width: 16
        icon.height: 16
        Accessible.name: barButton.text
    }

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
            Layout.fillHeight: true
            shell: toolbar.shell
        }
        Item {
            Layout.fillWidth: true
        }
        BusyIndicator {
            objectName: "checkingIndicator"
            visible: toolbar.showsLibrary && toolbar.model.checking
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            padding: 0
            Accessible.name: "Checking for updates"
        }
        BarButton {
            id: checkButton
            objectName: "checkButton"
            visible: toolbar.showsLibrary
            enabled: !toolbar.model.checking
            opacity: enabled ? 1 : 0.5
            text: "Check for Updates"
            symbol: "arrow.clockwise"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Check every app for a newer release (Ctrl+R)"
            onClicked: toolbar.model.startRefresh()
        }
        BarButton {
            objectName: "settingsButton"
            text: "Settings"
            symbol: "slider.horizontal.3"
            onClicked: toolbar.model.showSettings = true
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Brand.faded(Brand.wash, 0.1)
    }
}
