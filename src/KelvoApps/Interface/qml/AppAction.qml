import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// One app's next step (Open, Install, Update, Upgrade), or the progress of the step under way
// with a cancel button. The same control stands in list rows, grid cards and the detail sheet.
Item {
    id: appAction

    required property var appModel
    required property var record

    readonly property string appName: record.app.name
    readonly property var phase: record.phaseText
    readonly property bool busy: phase != null
    readonly property bool installed: record.installed != null
    /// "busy", "open" or "install": the state shown, for tests and assistive technology.
    readonly property string kind: busy ? "busy" : (!record.hasUpdate && installed) ? "open" : "install"
    /// How its buttons take the keyboard focus.
    property int focusPolicy: Qt.StrongFocus

    implicitWidth: loader.implicitWidth
    implicitHeight: Math.max(30, loader.implicitHeight)

    Loader {
        id: loader
        anchors.centerIn: parent
        sourceComponent: appAction.kind === "busy" ? busyControl : appAction.kind === "open" ? openButton : installButton
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // components it loads read this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: openButton
        BorderedButton {
            objectName: "openButton"
            focusPolicy: appAction.focusPolicy
            text: "Open"
            minimumWidth: 84
            Accessible.name: "Open " + appAction.appName
            onClicked: appAction.appModel.open(appAction.record)
        }
    }

    Component {
        id: installButton
        ProminentButton {
            objectName: "installButton"
            focusPolicy: appAction.focusPolicy
            text: !appAction.record.hasUpdate ? "Install" : appAction.record.majorUpdate ? "Upgrade" : "Update"
            minimumWidth: 84
            enabled: appAction.record.release != null
            Accessible.name: (appAction.record.hasUpdate ? "Update " : "Install ") + appAction.appName
            onClicked: appAction.appModel.requestInstall(appAction.record)
        }
    }

    Component {
        id: busyControl
        RowLayout {
            spacing: 7
            height: 30

            Loader {
                Layout.alignment: Qt.AlignVCenter
                sourceComponent: {
                    if (appAction.phase === PhaseText.queued)
                        return queuedLabel
                    if (appAction.phase === PhaseText.waitingForQuit)
                        return quitButton
                    if (appAction.phase === PhaseText.downloading && appAction.record.downloadProgress != null)
                        return progressCircle
                    return spinner
                }
            }

            PlainSymbolButton {
                objectName: "cancelButton"
                focusPolicy: appAction.focusPolicy
                symbol: "xmark"
                size: 11
                accessibleName: "Cancel update for " + appAction.appName
                enabled: appAction.phase !== PhaseText.installing
                onClicked: appAction.appModel.cancel(appAction.record)
            }
        }
    }

    Component {
        id: queuedLabel
        Label {
            objectName: "queuedLabel"
            text: "Queued"
            font.pixelSize: 10
            color: Brand.muted
        }
    }

    Component {
        id: quitButton
        BorderedButton {
            objectName: "quitButton"
            focusPolicy: appAction.focusPolicy
            // Shown as written: a single "&" would make the next letter a shortcut.
            text: "Quit && Update…"
            label: "Quit & Update…"
            small: true
            Accessible.name: "Quit and update " + appAction.appName
            onClicked: appAction.appModel.quitAndUpdate(appAction.record)
        }
    }

    Component {
        id: progressCircle
        ProgressCircle {
            objectName: "progressCircle"
            size: 20
            value: LibraryText.progressFraction(appAction.record.downloadProgress)
            toolTip: LibraryText.progressTooltip(appAction.record.downloadProgress)
            accessibleName: appAction.phase || ""
        }
    }

    Component {
        id: spinner
        Spinner {
            objectName: "spinner"
            size: 22
            running: true
            Accessible.name: appAction.phase || ""
        }
    }
    // qmllint enable unqualified
}
