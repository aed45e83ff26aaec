pragma ComponentBehavior: Bound
// The library window's sidebar: the maker's logo, the LIBRARY and COLLECTIONS rows with
// their counts, the account card and the automatic-update card.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: sidebar

    required property var model
    /// The number of App Store listings, or null when they failed to load (no count shown).
    property var appStoreCount: null

    color: Brand.canvas

    // The whole sidebar scrolls when the window is too short for it; otherwise the cards
    // stand at its bottom.
    Flickable {
        id: scroller
        objectName: "sidebarScroller"
        anchors.fill: parent
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Always drawn while the content overflows, so that what lies below the fold shows.
        ScrollBar.vertical: BrandScrollBar {
            objectName: "sidebarScrollBar"
        }

        FocusReveal {
            flickable: scroller
        }

        ColumnLayout {
            id: column
            width: scroller.width
            height: Math.max(implicitHeight, scroller.height)
            spacing: 0

            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 22

                BrandLogo {
                    Layout.preferredWidth: 102
                    Layout.preferredHeight: 62
                }
                Label {
                    text: "HUB"
                    color: Brand.accent
                    font.pixelSize: 10
                    font.bold: true
                    font.family: "monospace"
                    font.letterSpacing: 2
                }
            }

            SidebarList {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                appModel: sidebar.model
                installedCount: sidebar.model.installedCount
                appStoreCount: sidebar.appStoreCount
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 12
            }

            AccountCard {
                objectName: "accountCard"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                account: sidebar.model.account
            }

            SidebarCard {
                Layout.fillWidth: true
                Layout.margins: 12
                model: sidebar.model
            }
        }
    }
}
