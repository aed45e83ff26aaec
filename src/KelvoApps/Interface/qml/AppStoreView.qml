// The App Store screen: the maker's apps in Apple's App Store as cards, with a platform
// filter and a search of its own. Built anew each time its sidebar row is chosen, so the
// filter and the search start empty. It reads none of the library model.
pragma ComponentBehavior: Bound

import QtQuick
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

        Divider {
            Layout.fillWidth: true
        }

        // One of three shows: why there is nothing, or the cards.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            UnavailableView {
                objectName: "appStoreUnavailable"
                anchors.fill: parent
                visible: !store.available
                title: "App Store catalog unavailable"
                symbol: "exclamationmark.triangle"
                buttonText: "See apps on the App Store"
                buttonIsLink: true
                buttonObjectName: "appStoreDeveloperLink"
                onButtonClicked: store.openDeveloperPage()
            }
            UnavailableView {
                objectName: "appStoreNoMatch"
                anchors.fill: parent
                visible: store.available && store.count === 0
                title: "No matching apps"
                symbol: "magnifyingglass"
                buttonText: "Reset Filters"
                buttonObjectName: "appStoreResetFilters"
                onButtonClicked: store.resetFilters()
            }
            BrandScrollView {
                id: scroll
                objectName: "appStoreGrid"
                anchors.fill: parent
                visible: store.count > 0
                contentHeight: layout.implicitHeight + 2 * 24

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
    }
}
