import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import KelvoApps

// A small determinate progress circle; `value` runs from 0 to 1.
Item {
    id: circle

    property real value: 0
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
                sweepAngle: 360 * circle.value
            }
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && toolTip !== ""
    ToolTip.text: toolTip
}
