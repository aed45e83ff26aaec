// One App Store app: icon, name, summary, platform chips, the store button and, for apps with
// an iPhone or iPad version, the QR code button with its popover.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: card

    required property var store
    required property string listingID
    required property string name
    required property string summary
    required property var platformTitles
    required property bool hasMobileVersion
    /// Presents the QR popover.
    property alias showingQRCode: qrButton.showingQRCode

    objectName: "appStoreCard-" + name
    implicitWidth: 222
    implicitHeight: column.implicitHeight + 2 * 16
    radius: 14
    color: Brand.panel
    border.width: 1
    border.color: Brand.faded(Brand.wash, 0.09)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 11

        AppStoreIcon {
            listingID: card.listingID
        }
        Label {
            objectName: "appStoreCardName"
            Layout.fillWidth: true
            text: card.name
            color: Brand.ink
            font.pixelSize: 13
            font.weight: Font.Bold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
        // Two lines are always reserved, so that cards line up.
        Item {
            Layout.fillWidth: true
            implicitHeight: 2 * summaryMetrics.lineSpacing + 1

            Label {
                width: parent.width
                text: card.summary
                color: Brand.muted
                font.pixelSize: 11
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            FontMetrics {
                id: summaryMetrics
                font.pixelSize: 11
            }
        }
        // A card without platforms keeps the row's height.
        Row {
            Layout.minimumHeight: chipMetrics.height + 8
            spacing: 5

            FontMetrics {
                id: chipMetrics
                font.pixelSize: 10
            }
            Repeater {
                model: card.platformTitles
                delegate: Label {
                    required property string modelData
                    text: modelData
                    color: Brand.accent
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    leftPadding: 7
                    rightPadding: 7
                    topPadding: 4
                    bottomPadding: 4
                    background: Rectangle {
                        radius: height / 2
                        color: Brand.faded(Brand.accent, 0.10)
                    }
                }
            }
        }
        Divider {
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            // As tall with the QR button as without it.
            Layout.minimumHeight: 32

            BorderedButton {
                objectName: "appStoreOpen"
                small: true
                text: "View in App Store"
                font.pixelSize: 12
                symbol: "arrow.up.right"
                symbolColor: Brand.accent
                Accessible.name: "View " + card.name + " in the App Store"
                onClicked: card.store.openStorePage(card.listingID)
            }
            Item {
                Layout.fillWidth: true
            }
            AppStoreQRButton {
                id: qrButton
                card: card
                visible: card.hasMobileVersion
                store: card.store
                listingID: card.listingID
                name: card.name
            }
        }
    }
}
