import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import KelvoApps

// A small determinate progress circle; `value` runs from 0 to 1. Before the first byte (0) a
// short arc turns on the track, so that an empty ring never reads as a radio button.
Item {
    id: circle

    property real value: 0
    readonly property bool waiting: value <= 0
    property int size: 18
    property string toolTip: ""
    property string accessibleName: ""

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: accessibleName
    Accessible.description: toolTip

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: Brand.faded(Brand.wash, 0.15)
            strokeWidth: 2.5
            fillColor: "transparent"
            PathAngleArc {
                centerX: circle.width / 2
                centerY: circle.height / 2
                radiusX: circle.width / 2 - 2
                radiusY: circle.height / 2 - 2
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: circle.waiting ? "transparent" : Brand.accent
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: circle.width / 2
                centerY: circle.height / 2
                radiusX: circle.width / 2 - 2
                radiusY: circle.height / 2 - 2
                startAngle: -90
                sweepAngle: 360 * circle.value
            }
        }
    }
    Shape {
        anchors.fill: parent
        visible: circle.waiting

        ShapePath {
            strokeColor: Brand.accent
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: circle.width / 2
                centerY: circle.height / 2
                radiusX: circle.width / 2 - 2
                radiusY: circle.height / 2 - 2
                startAngle: -90
                sweepAngle: 80
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: circle.waiting && circle.visible
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && toolTip !== ""
    ToolTip.text: toolTip
}
