// The settings sheet over the library window, shown while the model presents it.
import QtQuick
import KelvoApps

SheetWindow {
    id: sheet

    required property var model
    required property var shell

    objectName: "settingsSheet"
    presented: model.showSettings
    title: "Settings"
    width: 540
    preferredHeight: Math.min(Math.max(200, settingsView.implicitHeight), availableHeight)
    minimumWidth: 540
    maximumWidth: 540
    onDismissed: model.showSettings = false

    SettingsView {
        id: settingsView
        anchors.fill: parent
        model: sheet.model
        shell: sheet.shell
        onDone: sheet.dismiss()
    }
}
