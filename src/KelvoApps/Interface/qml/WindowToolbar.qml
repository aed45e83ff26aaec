// The library window's toolbar: the release check (Ctrl+R) with its progress indicator,
// hidden on the App Store screen, and the settings button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: toolbar

    required property var model
    readonly property bool showsLibrary: model.section !== "App Store"

    implicitHeight: 52
    color: Brand.canvas

    Shortcut {
        sequence: "Ctrl+R"
        enabled: checkButton.visible && checkButton.enabled
        onActivated: toolbar.model.startRefresh()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 16
        spacing: 12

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
        ToolButton {
            id: checkButton
            objectName: "checkButton"
            visible: toolbar.showsLibrary
            enabled: !toolbar.model.checking
            opacity: enabled ? 1 : 0.5
            text: "Check for Updates"
            display: AbstractButton.TextBesideIcon
            icon.source: Symbols.source("arrow.clockwise", enabled ? Brand.accent : Brand.muted)
            icon.color: "transparent"
            icon.width: 16
            icon.height: 16
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Check every app for a newer release (Ctrl+R)"
            onClicked: toolbar.model.startRefresh()
        }
        ToolButton {
            objectName: "settingsButton"
            text: "Settings"
            display: AbstractButton.TextBesideIcon
            icon.source: Symbols.source("slider.horizontal.3", Brand.accent)
            icon.color: "transparent"
            icon.width: 16
            icon.height: 16
            Accessible.name: text
            onClicked: toolbar.model.showSettings = true
        }
    }
}
