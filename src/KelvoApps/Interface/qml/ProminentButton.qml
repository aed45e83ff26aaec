// The prominent button: filled with the window's tint `accent`, its label in `canvas`.
import KelvoApps

BrandButton {
    prominent: true
}
