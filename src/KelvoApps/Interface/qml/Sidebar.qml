pragma ComponentBehavior: Bound
// The library window's sidebar: the maker's logo, the LIBRARY and COLLECTIONS rows with
// their counts, the account card and the automatic-update card at its bottom.
//
// Nothing in it scrolls while the window has room: where the roomy spacing does not fit (a
// window near its smallest height) the logo, the headers and the rows stand closer; and should
// even that not fit (large fonts, a long account error), only the collections scroll.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: sidebar

    required property var model
    /// The number of App Store listings, or null when they failed to load (no count shown).
    property var appStoreCount: null

    /// The space above and below the logo with the roomy spacing.
    readonly property int roomyLogoMargin: 24
    readonly property int cardMargin: 12
    /// The height the sidebar takes with its roomy spacing; where it has less, it is `compact`.
    readonly property real roomyHeight: logo.implicitHeight + 2 * roomyLogoMargin + list.roomyHeight + spacer.Layout.minimumHeight
                                        + accountCard.implicitHeight + bottomCard.implicitHeight + 2 * cardMargin
    readonly property bool compact: height < roomyHeight

    color: Brand.canvas

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The logo and the cards keep their whole height; the collections give way.
        RowLayout {
            id: logo
            Layout.minimumHeight: implicitHeight
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: sidebar.compact ? 12 : sidebar.roomyLogoMargin
            Layout.bottomMargin: sidebar.compact ? 12 : sidebar.roomyLogoMargin
            spacing: 22

            BrandLogo {
                objectName: "brandLogo"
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
            id: list
            objectName: "sidebarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            compact: sidebar.compact
            appModel: sidebar.model
            installedCount: sidebar.model.installedCount
            appStoreCount: sidebar.appStoreCount
        }

        Item {
            id: spacer
            Layout.fillHeight: true
            Layout.minimumHeight: 12
        }

        AccountCard {
            id: accountCard
            objectName: "accountCard"
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            Layout.leftMargin: sidebar.cardMargin
            Layout.rightMargin: sidebar.cardMargin
            account: sidebar.model.account
        }

        SidebarCard {
            id: bottomCard
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            Layout.margins: sidebar.cardMargin
            model: sidebar.model
        }
    }
}
