import QtQuick
import QtQuick.Controls
import KelvoApps

// The library's content area: the catalog failure, the apps of the current list as a list
// or a grid, or the empty state that says why nothing is listed.
Item {
    id: content

    required property var appModel
    /// The widest the list or grid grows; in a wider area it stands centred.
    property real readableWidth: width
    /// A short window: the list's header row takes less height.
    property bool compact: false

    readonly property var emptyState: LibraryText.emptyState(appModel.section, appModel.search,
                                                              appModel.checking, appModel.failedCheckCount > 0)
    /// "catalogError", "list", "grid" or "empty": what is shown.
    readonly property string shown: appModel.catalogError != null ? "catalogError"
                                    : appModel.visible.count > 0 ? (appModel.grid ? "grid" : "list")
                                    : "empty"

    UnavailableView {
        objectName: "catalogUnavailable"
        anchors.fill: parent
        visible: content.shown === "catalogError"
        title: "Catalog unavailable"
        symbol: "exclamationmark.triangle"
        description: content.appModel.catalogError != null ? content.appModel.catalogError : ""
    }

    UnavailableView {
        objectName: "emptyState"
        anchors.fill: parent
        visible: content.shown === "empty"
        title: content.emptyState.title
        symbol: content.emptyState.symbol
        description: content.emptyState.description
        buttonText: content.emptyState.button
        buttonEnabled: content.emptyState.buttonEnabled
        onButtonClicked: {
            const action = content.emptyState.action
            if (action === "clearSearch")
                content.appModel.search = ""
            else if (action === "checkAgain")
                content.appModel.startRefresh()
            else
                content.appModel.section = "All apps"
        }
    }

    Loader {
        objectName: "scrollArea"
        anchors.fill: parent
        active: content.shown === "list" || content.shown === "grid"
        sourceComponent: content.appModel.grid ? gridComponent : listComponent
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // components it loads read this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: listComponent
        AppList {
            appModel: content.appModel
            readableWidth: content.readableWidth
            compact: content.compact
        }
    }

    Component {
        id: gridComponent
        AppGrid {
            appModel: content.appModel
            readableWidth: content.readableWidth
        }
    }
    // qmllint enable unqualified
}
