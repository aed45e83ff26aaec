// The app detail sheet over the library window, shown while the model has a selected app.
import QtQuick
import KelvoApps

SheetWindow {
    id: sheet

    required property var model

    objectName: "detailSheet"
    presented: model.selected !== null
    title: model.selected ? model.selected.app.name : ""
    width: 610
    preferredHeight: Math.min(720, availableHeight)
    minimumWidth: 610
    maximumWidth: 610
    minimumHeight: preferredHeight
    maximumHeight: preferredHeight
    onDismissed: model.selected = null

    AppDetailView {
        anchors.fill: parent
        model: sheet.model
        record: sheet.model.selected
        onDone: sheet.dismiss()
    }
}
