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
            readableWidth: window.readableWidth
        }
    }
    // qmllint enable unqualified

    // Each sheet is created only while its model state presents it, and dropped when it closes.
    // Sheets never stack: while the model presents more than one, the first of settings, help
    // and details shows.
    Loader {
        id: settingsSheet
        active: window.model.showSettings
        Component.onCompleted: settingsSheet.setSource("SettingsSheet.qml", window.sheetProperties(true))
    }
    Loader {
        id: helpSheet
        active: window.model.showHelp && !settingsSheet.active
        Component.onCompleted: helpSheet.setSource("HelpSheet.qml", window.sheetProperties(true))
    }
    Loader {
        id: detailSheet
        active: window.model.selected !== null && !settingsSheet.active && !helpSheet.active
        Component.onCompleted: detailSheet.setSource("DetailSheet.qml", window.sheetProperties(false))
    }

    function sheetProperties(withShell: bool): var {
        const properties = {hostWindow: window, model: window.model};
        if (withShell)
            properties.shell = window.shell;
        return properties;
    }
}
