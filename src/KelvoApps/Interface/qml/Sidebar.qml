pragma ComponentBehavior: Bound
// The library window's sidebar: the maker's logo, the LIBRARY and COLLECTIONS rows with
// their counts, and the automatic-update card.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: sidebar

    required property var model
    /// The number of App Store listings, or null when they failed to load (no count shown).
    property var appStoreCount: null

    readonly property var collections: ["Audio", "Image", "Video", "PDF", "Markdown", "Utilities"]

    color: Brand.canvas

    component SectionHeader: Label {
        Layout.leftMargin: 10
        Layout.topMargin: 10
        Layout.bottomMargin: 4
        color: Brand.muted
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        Accessible.role: Accessible.Heading
    }

    ColumnLayout {
        anchors.fill: parent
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

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    spacing: 0

                    SectionHeader {
                        text: "LIBRARY"
                    }
                    SidebarRow {
                        objectName: "row-All apps"
                        appModel: sidebar.model
                        title: "All apps"
                        symbolName: "square.grid.2x2"
                        count: sidebar.model.records.length
                    }
                    SidebarRow {
                        objectName: "row-Installed"
                        appModel: sidebar.model
                        title: "Installed"
                        symbolName: "internaldrive"
                        count: sidebar.model.installedCount
                    }
                    SidebarRow {
                        objectName: "row-Updates"
                        appModel: sidebar.model
                        title: "Updates"
                        symbolName: "arrow.down.circle"
                        count: sidebar.model.updateCount
                    }
                    SidebarRow {
                        objectName: "row-App Store"
                        appModel: sidebar.model
                        title: "App Store"
                        symbolName: "apple.logo"
                        count: sidebar.appStoreCount
                    }

                    SectionHeader {
                        text: "COLLECTIONS"
                        Layout.topMargin: 18
                    }
                    Repeater {
                        model: sidebar.collections

                        delegate: SidebarRow {
                            required property string modelData
                            objectName: "row-" + modelData
                            appModel: sidebar.model
                            title: modelData
                            symbolName: Symbols.symbol(modelData)
                        }
                    }
                }
            }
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
