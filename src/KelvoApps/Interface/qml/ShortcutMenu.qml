import QtQuick
import QtQuick.Controls
import KelvoApps

// A window menu whose items show their shortcuts, as wide as its widest item so that no title
// is cut.
BrandMenu {
    id: menu

    delegate: MenuShortcutItem {}
    // The item moved to with the arrows stands out from the menu.
    palette.light: Brand.faded(Brand.accent, Brand.dark ? 0.22 : 0.14)
    width: {
        let widest = 0;
        for (let index = 0; index < menu.count; ++index) {
            const entry = menu.itemAt(index);
            if (entry)
                widest = Math.max(widest, entry.implicitWidth);
        }
        return Math.max(menu.implicitWidth, widest + menu.leftPadding + menu.rightPadding);
    }
}
