// The App Store screen: the maker's apps in Apple's App Store as cards, with a platform
// filter and a search of its own. Built anew each time its sidebar row is chosen, so the
// filter and the search start empty. It reads none of the library model. As in the library,
// the divider and the scroll bar run the screen's full width while the header and the cards
// keep to `readableWidth`, centred.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import KelvoApps

Item {
    id: screen

    /// The library model the window hands to each screen; this screen does not use it.
    property var model: null
    /// The widest the header and the cards grow; in a wider screen they stand centred.
    property real readableWidth: width
    /// The screen's own filter, search and visible listings.
    readonly property alias store: store

    AppStoreModel {
        id: store
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppStoreHeader {
            objectName: "appStoreHeader"
            Layout.fillWidth: true
            Layout.maximumWidth: screen.readableWidth
            Layout.alignment: Qt.AlignHCenter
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
                readonly property real inner: Math.min(availableWidth, screen.readableWidth) - 2 * 24
                readonly property int columns: Math.max(1, Math.floor((inner + gap) / (222 + gap)))
                // Every card has the width of a column, however few cards are shown.
                readonly property real cellWidth: (inner - (columns - 1) * gap) / columns

                Grid {
                    id: layout
                    x: Math.round((scroll.availableWidth - scroll.inner) / 2)
                    y: 24
                    width: scroll.inner
                    columns: scroll.columns
                    columnSpacing: scroll.gap
                    rowSpacing: scroll.gap
                    verticalItemAlignment: Grid.AlignVCenter

                    Repeater {
                        model: store
                        delegate: AppStoreCard {
                            width: scroll.cellWidth
                            store: screen.store
                        }
                    }
                }
            }
        }
    }
}
