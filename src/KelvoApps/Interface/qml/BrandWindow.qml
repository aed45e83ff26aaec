// A window in the brand's look: the stock controls (menus, tooltips, popups) take their palette
// from the brand colours, and the window's background is `canvas`.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

ApplicationWindow {
    color: Brand.canvas

    palette.window: Brand.canvas
    palette.windowText: Brand.ink
    palette.base: Brand.panel
    palette.alternateBase: Brand.canvas
    palette.text: Brand.ink
    palette.button: Brand.panel
    palette.buttonText: Brand.ink
    palette.brightText: Brand.ink
    palette.highlight: Brand.accent
    palette.highlightedText: Brand.canvas
    palette.link: Brand.accent
    palette.placeholderText: Brand.muted
    palette.toolTipBase: Brand.panel
    palette.toolTipText: Brand.ink
    palette.mid: Brand.faded(Brand.wash, 0.25)
    palette.dark: Brand.faded(Brand.wash, 0.35)
    palette.light: Brand.faded(Brand.canvas, 0.6)
    palette.shadow: Brand.faded(Brand.wash, 0.4)
    palette.disabled.text: Brand.muted
    palette.disabled.buttonText: Brand.muted
    palette.disabled.windowText: Brand.muted
}
