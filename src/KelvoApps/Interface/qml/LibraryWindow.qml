// The library window: sidebar and detail column in a split view, the toolbar, the menus and
// the three sheets, each presented from model state. Each time the window is shown it
// starts the model's work and restores the account session; both act only when needed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

BrandWindow {
    id: window

    required property var model
    required property var shell
    readonly property bool showsAppStore: model.section === "App Store"
    /// The widest the main column's content grows; a wider window centres it.
    readonly property int readableWidth: 1120

    objectName: "libraryWindow"
    title: "Kelvo Hub"
    width: 1240
    height: 860
    minimumWidth: 960
    minimumHeight: 640

    menuBar: WindowToolbar {
        objectName: "toolbar"
        model: window.model
        shell: window.shell
    }

    onVisibleChanged: {
        if (visible)
            startTasks();
    }

    function startTasks() {
        window.model.start();
        window.model.account.restore();
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Divider {}

        Sidebar {
            objectName: "sidebar"
            model: window.model
            appStoreCount: window.shell.appStoreCount
            SplitView.minimumWidth: 205
            SplitView.preferredWidth: 220
            SplitView.maximumWidth: 260
        }

        Rectangle {
            SplitView.fillWidth: true
            color: Brand.canvas

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                HubUpdateBanner {
                    Layout.fillWidth: true
                    Layout.maximumWidth: window.readableWidth
                    Layout.alignment: Qt.AlignHCenter
                    model: window.model
                }
                Loader {
                    objectName: "mainColumn"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.maximumWidth: window.showsAppStore ? window.readableWidth : Infinity
                    Layout.alignment: Qt.AlignHCenter
                    sourceComponent: window.showsAppStore ? appStoreScreen : libraryScreen
                }
            }
        }
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // components it loads read this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: libraryScreen
        LibraryContent {
            model: window.model
            readableWidth: window.readableWidth
        }
    }
    Component {
        id: appStoreScreen
        AppStoreView {
            model: window.model
        }
    }
    // qmllint enable unqualified

    SheetWindow {
        id: settingsSheet
        objectName: "settingsSheet"
        hostWindow: window
        presented: window.model.showSettings
        title: "Settings"
        width: 540
        height: Math.max(200, settingsView.implicitHeight)
        minimumWidth: 540
        maximumWidth: 540
        onDismissed: window.model.showSettings = false

        SettingsView {
            id: settingsView
            anchors.fill: parent
            model: window.model
            shell: window.shell
            onDone: settingsSheet.dismiss()
        }
    }

    SheetWindow {
        id: helpSheet
        objectName: "helpSheet"
        hostWindow: window
        presented: window.model.showHelp
        title: "Kelvo Hub Help"
        width: 580
        height: 620
        minimumWidth: 580
        maximumWidth: 580
        minimumHeight: 620
        maximumHeight: 620
        onDismissed: window.model.showHelp = false

        HelpView {
            anchors.fill: parent
            shell: window.shell
            onDone: helpSheet.dismiss()
        }
    }

    SheetWindow {
        id: detailSheet
        objectName: "detailSheet"
        hostWindow: window
        presented: window.model.selected !== null
        title: window.model.selected ? window.model.selected.app.name : ""
        width: 610
        height: 720
        minimumWidth: 610
        maximumWidth: 610
        minimumHeight: 720
        maximumHeight: 720
        onDismissed: window.model.selected = null

        AppDetailView {
            anchors.fill: parent
            model: window.model
            record: window.model.selected
            onDone: detailSheet.dismiss()
        }
    }
}
