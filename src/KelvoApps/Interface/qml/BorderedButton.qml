// The default (bordered) button: a faint fill inside a boundary, its label in `ink`.
import KelvoApps

BrandButton {
    prominent: false
}
