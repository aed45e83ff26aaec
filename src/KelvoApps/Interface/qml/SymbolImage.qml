// A symbol (Symbols.h) drawn in one colour at `size` × `size`.
import QtQuick
import KelvoApps

Image {
    id: image

    property string name
    property color color: Brand.accent
    property real size: 16

    width: size
    height: size
    sourceSize.width: Math.ceil(size)
    sourceSize.height: Math.ceil(size)
    source: name.length > 0 ? Symbols.source(name, color) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
