import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

// The settings sheet's card: the update switches, the hub update row and status, the check
// interval and opening at login.
Rectangle {
    id: card

    required property var appModel

    readonly property var hub: appModel.hubUpdate
    readonly property var intervals: [{ text: "Every hour", hours: 1 }, { text: "Every 6 hours", hours: 6 },
                                      { text: "Daily", hours: 24 }]

    radius: 12
    color: Brand.panel
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 18

        BrandSwitch {
            objectName: "automaticSwitch"
            Layout.fillWidth: true
            text: "Automatically update my apps"
            checked: card.appModel.automatic
            onToggled: {
                card.appModel.automatic = checked
                checked = Qt.binding(() => card.appModel.automatic)
            }
        }
        Hint {
            text: "Checks for updates in the background. Open apps wait until you close them. New major versions always require your approval."
        }
        Divider {
            Layout.fillWidth: true
        }

        BrandSwitch {
            objectName: "hubAutomaticSwitch"
            Layout.fillWidth: true
            text: "Automatically update Kelvo Hub"
            checked: card.hub.automatic
            onToggled: {
                card.hub.automatic = checked
                checked = Qt.binding(() => card.hub.automatic)
            }
        }
        RowLayout {
            spacing: 8
            BorderedButton {
                objectName: "checkHubButton"
                text: "Check for Kelvo Hub Updates"
                enabled: !card.hub.checking
                    onClicked: card.hub.check(true, false)
            }
            BorderedButton {
                objectName: "restartButton"
                visible: card.hub.hasPreparedUpdate
                enabled: card.appModel.activeID == null
                text: "Restart to Update"
                    onClicked: card.appModel.restartForUpdate()
            }
            BorderedButton {
                objectName: "downloadButton"
                visible: !card.hub.hasPreparedUpdate && card.hub.available != null && !card.hub.checking
                text: "Download Update"
                    onClicked: card.hub.check(true, true)
            }
            Spinner {
                objectName: "hubSpinner"
                visible: card.hub.checking
                running: visible
                size: 18
                Accessible.name: "Checking for Kelvo Hub updates"
            }
        }
        Hint {
            objectName: "hubStatus"
            visible: card.hub.status !== ""
            text: card.hub.status
            Accessible.role: Accessible.StatusBar
        }
        Divider {
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 10
            Label {
                text: "Check for updates"
                font.pixelSize: 13
                color: Brand.ink
            }
            BrandComboBox {
                id: interval
                objectName: "intervalPicker"
                model: card.intervals
                textRole: "text"
                valueRole: "hours"
                currentIndex: card.intervals.findIndex(option => option.hours === card.appModel.intervalHours)
                displayText: currentIndex >= 0 ? currentText : ""
                Accessible.name: "Check for updates"
                onActivated: index => {
                    card.appModel.intervalHours = card.intervals[index].hours
                    currentIndex = Qt.binding(() => card.intervals.findIndex(
                                                  option => option.hours === card.appModel.intervalHours))
                }
            }
        }
        BrandCheckBox {
            objectName: "loginCheckBox"
            text: "Open Kelvo Hub at login"
            checked: card.appModel.loginEnabled
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => card.appModel.loginEnabled)
                card.appModel.setLogin(wanted)
            }
        }
        Hint {
            text: "Kelvo Hub stays in the system tray when you close its window. Quitting the app stops background updates."
        }
    }

    component Hint: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Brand.muted
    }
}
