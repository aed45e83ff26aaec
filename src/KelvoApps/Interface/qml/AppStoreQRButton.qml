// An App Store card's QR button and its popover, which shows the code of the listing's web
// page and a button that copies the link. Each time it opens, the copy button starts afresh.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

PlainSymbolButton {
    id: button

    required property var store
    required property string listingID
    required property string name
    /// Presents the popover.
    property bool showingQRCode: false

    objectName: "appStoreQRButton"
    symbol: "qrcode"
    tint: Brand.accent
    size: 16
    accessibleName: "Show QR code for " + name
    toolTipText: "Show QR code"
    onClicked: showingQRCode = true

    Popup {
        id: popover
        objectName: "appStoreQRPopover"
        y: button.height + 6
        x: (button.width - width) / 2
        padding: 0
        // Kept inside the window, whatever the card's place and the window's size.
        margins: 8
        // Takes the keyboard focus, so that Escape closes it.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        visible: button.showingQRCode
        onAboutToShow: (popover.contentItem as AppStoreQRCode).copied = false
        onClosed: button.showingQRCode = false

        background: Rectangle {
            radius: 12
            color: Brand.canvas
            border.color: Brand.stroke
        }
        contentItem: AppStoreQRCode {
            store: button.store
            listingID: button.listingID
            name: button.name
        }
    }
}
