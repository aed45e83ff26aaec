// The App Store screen: the maker's apps in Apple's App Store as cards, with a platform
// filter and a search of its own. Built anew each time its sidebar row is chosen, so the
// filter and the search start empty. It reads none of the library model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Item {
    id: screen

    /// The library model the window hands to each screen; this screen does not use it.
    property var model: null
    /// The screen's own filter, search and visible listings.
    readonly property alias store: store

    AppStoreModel {
        id: store
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppStoreHeader {
            Layout.fillWidth: true
            store: store
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.faded(Brand.wash, 0.12)
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: !store.available ? unavailable : store.count === 0 ? noMatch : grid
        }
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // components it loads read this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: unavailable
        AppStoreEmptyState {
            objectName: "appStoreUnavailable"
            title: "App Store catalog unavailable"
            symbolName: "exclamationmark.triangle"

            LinkButton {
                objectName: "appStoreDeveloperLink"
                text: "See apps on the App Store"
                onClicked: store.openDeveloperPage()
            }
        }
    }

    Component {
        id: noMatch
        AppStoreEmptyState {
            objectName: "appStoreNoMatch"
            title: "No matching apps"
            symbolName: "magnifyingglass"

            Button {
                objectName: "appStoreResetFilters"
                text: "Reset Filters"
                horizontalPadding: 14
                verticalPadding: 5
                onClicked: store.resetFilters()
            }
        }
    }

    Component {
        id: grid
        ScrollView {
            id: scroll
            objectName: "appStoreGrid"
            contentWidth: availableWidth
            contentHeight: layout.implicitHeight + 2 * 24
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            readonly property real gap: 14
            readonly property real inner: availableWidth - 2 * 24
            readonly property int columns: Math.max(1, Math.floor((inner + gap) / (222 + gap)))

            GridLayout {
                id: layout
                x: 24
                y: 24
                width: scroll.inner
                columns: scroll.columns
                columnSpacing: scroll.gap
                rowSpacing: scroll.gap

                Repeater {
                    model: store
                    delegate: AppStoreCard {
                        Layout.fillWidth: true
                        Layout.preferredWidth: (scroll.inner - (scroll.columns - 1) * scroll.gap) / scroll.columns
                        Layout.alignment: Qt.AlignCenter
                        store: screen.store
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
