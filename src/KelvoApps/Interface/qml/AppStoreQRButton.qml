// An App Store card's QR button and its popover, which shows the code of the listing's web
// page and a button that copies the link. Each time it opens, the copy button starts afresh.
// The popover opens below the button; where the window has no room for it there, beside the
// card, so that it never covers the button or the card.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

PlainSymbolButton {
    id: button

    required property var store
    required property string listingID
    required property string name
    /// The card the button stands on.
    required property Item card
    /// Presents the popover.
    property bool showingQRCode: false

    /// Places the popover below the button, else beside the card: to its left where there is
    /// room, else to its right.
    function placePopover() {
        const gap = 6;
        const scene = button.Window.contentItem;
        const below = button.mapToItem(scene, 0, button.height).y + gap;
        if (below + popover.implicitHeight + popover.margins <= scene.height) {
            popover.x = (button.width - popover.implicitWidth) / 2;
            popover.y = button.height + gap;
            return;
        }
        const cardBox = button.mapFromItem(button.card, 0, 0, button.card.width, button.card.height);
        const left = cardBox.x - gap - popover.implicitWidth;
        const roomOnTheLeft = button.mapToItem(scene, left, 0).x >= popover.margins;
        popover.x = roomOnTheLeft ? left : cardBox.x + cardBox.width + gap;
        popover.y = (button.height - popover.implicitHeight) / 2;
    }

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
        padding: 0
        // Kept inside the window, whatever the card's place and the window's size.
        margins: 8
        // Takes the keyboard focus, so that Escape closes it.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        visible: button.showingQRCode
        onAboutToShow: {
            (popover.contentItem as AppStoreQRCode).copied = false;
            button.placePopover();
        }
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
