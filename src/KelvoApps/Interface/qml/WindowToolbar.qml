// The library window's toolbar: the release check (Ctrl+R) with its progress indicator,
// hidden on the App Store screen, and the settings button.
import QtQuick
import QtQuick.Controls.Basic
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
}
