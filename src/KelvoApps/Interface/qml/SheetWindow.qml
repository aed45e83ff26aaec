// A sheet: a modal window over the library window, shown while `presented` (model state)
// and the library window are both shown. Closing it, by its "Done" button, Escape or the
// window's close button, emits dismissed(); the owner resets the model state, which hides it.
// A sheet stands within its library window and never reaches past the screen's available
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

    signal dismissed

    function dismiss() {
        dismissed();
    }

    transientParent: hostWindow
    modality: Qt.WindowModal
    flags: Qt.Dialog
    visible: presented && hostWindow.visible

    onVisibleChanged: {
        if (visible) {
            x = hostWindow.x + Math.max(0, (hostWindow.width - width) / 2);
            const lowest = Screen.virtualY + Screen.desktopAvailableHeight - frameAllowance - height;
            y = Math.max(Screen.virtualY, Math.min(lowest, hostWindow.y + Math.max(0, Math.min(60, hostWindow.height - height))));
            requestActivate();
        }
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
