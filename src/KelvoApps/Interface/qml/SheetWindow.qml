// A sheet: a modal window over the library window, shown while `presented` (model state)
// and the library window are both shown. Closing it, by its "Done" button, Escape or the
// window's close button, emits dismissed(); the owner resets the model state, which hides it.
// A sheet stands centred over its library window and never reaches past the screen's available
// area: it is no taller than `availableHeight`, and its content scrolls when it must.
import QtQuick
import QtQuick.Controls
import KelvoApps

BrandWindow {
    id: sheet

    required property Window hostWindow
    property bool presented: false
    /// The tallest the sheet may be: the library window's height, and the screen's available
    /// height less room for the frame the window manager draws around it.
    readonly property int availableHeight: Math.min(hostWindow.height, Screen.desktopAvailableHeight - frameAllowance)
    readonly property int frameAllowance: 40
    /// The height the sheet takes. Its place follows this rather than `height`, which a shown
    /// window reports only once the window manager has resized it.
    property int preferredHeight: availableHeight
    /// Where the sheet stands, kept as the library window moves.
    readonly property point placement: SheetPlacement.centredOver(hostWindow, Qt.rect(hostWindow.x, hostWindow.y, hostWindow.width, hostWindow.height), Qt.size(width, preferredHeight))
    /// Whether the content has been laid out, so that the sheet is first shown at its own
    /// size and place: the window manager places a window as it is when first shown.
    property bool settled: false

    signal dismissed

    function dismiss() {
        dismissed();
    }

    transientParent: hostWindow
    modality: Qt.WindowModal
    flags: Qt.Dialog
    height: preferredHeight
    x: placement.x
    y: placement.y
    visible: presented && hostWindow.visible && settled

    Component.onCompleted: {
        SheetPlacement.settle(sheet);
        settled = true;
    }
    // Dropped by its owner, it leaves the screen at once rather than when it is deleted.
    Component.onDestruction: visible = false
    onVisibleChanged: {
        if (visible)
            requestActivate();
    }
    onClosing: close => {
        close.accepted = false;
        sheet.dismiss();
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.active
        onActivated: sheet.dismiss()
    }
}
