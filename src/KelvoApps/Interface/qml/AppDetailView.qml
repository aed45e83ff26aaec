import QtQuick
import KelvoApps

// The detail sheet's content for `record`; empty while no record is selected. The sheet
// closes on done(), which "Done" and Return send.
Item {
    id: detail

    required property var model
    property var record: null

    signal done

    // "Done" is the sheet's default action: Return presses it.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: detail.record != null
        onActivated: detail.done()
    }

    Loader {
        objectName: "detailLoader"
        anchors.fill: parent
        active: detail.record != null
        // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so
        // the component it loads reads this file's ids unbound.
        // qmllint disable unqualified
        sourceComponent: DetailContent {
            appModel: detail.model
            record: detail.record
            onDismiss: detail.done()
        }
        // qmllint enable unqualified
    }
}
