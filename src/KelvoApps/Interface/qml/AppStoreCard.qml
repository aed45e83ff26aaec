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
    property bool showingQRCode: false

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
            Loader {
                active: card.hasMobileVersion
                sourceComponent: qrButton
            }
        }
    }

    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // components it loads read this file's ids unbound.
    // qmllint disable unqualified
    Component {
        id: qrButton
        PlainSymbolButton {
            id: button
            objectName: "appStoreQRButton"
            symbol: "qrcode"
            tint: Brand.accent
            size: 16
            accessibleName: "Show QR code for " + card.name
            toolTipText: "Show QR code"
            onClicked: card.showingQRCode = true

            Popup {
                id: popover
                objectName: "appStoreQRPopover"
                y: button.height + 6
                x: (button.width - width) / 2
                padding: 0
                // Takes the keyboard focus, so that Escape closes it.
                focus: true
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                visible: card.showingQRCode
                onClosed: card.showingQRCode = false

                background: Rectangle {
                    radius: 12
                    color: Brand.canvas
                    border.color: Brand.stroke
                }
                contentItem: Loader {
                    active: popover.visible
                    sourceComponent: AppStoreQRCode {
                        store: card.store
                        listingID: card.listingID
                        name: card.name
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
