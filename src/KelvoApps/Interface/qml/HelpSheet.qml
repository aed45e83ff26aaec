// The help sheet over the library window, shown while the model presents it.
import QtQuick
import KelvoApps

SheetWindow {
    id: sheet

    required property var model
    required property var shell

    objectName: "helpSheet"
    presented: model.showHelp
    title: "Kelvo Hub Help"
    width: 580
    preferredHeight: Math.min(620, availableHeight)
    minimumWidth: 580
    maximumWidth: 580
    minimumHeight: preferredHeight
    maximumHeight: preferredHeight
    onDismissed: model.showHelp = false

    HelpView {
        anchors.fill: parent
        shell: sheet.shell
        onDone: sheet.dismiss()
    }
}
