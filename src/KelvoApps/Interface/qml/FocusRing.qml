// The keyboard focus ring: a 2 px `accent` outline just outside its parent, shown while
// `shown` (a control's visualFocus). Place it in the control's background.
import QtQuick
import KelvoApps

Rectangle {
    property bool shown: false
    /// The corner radius of the outlined shape.
    property real cornerRadius: 6
    /// The gap between the shape and the ring; negative: the ring lies inside the shape.
    property real outset: 3
    property color ringColor: Brand.accent

    anchors.fill: parent
    anchors.margins: -outset
    radius: cornerRadius + outset
    color: "transparent"
    border.width: 2
    border.color: ringColor
    visible: shown
    z: 1
}
