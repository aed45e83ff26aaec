import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import KelvoApps

// A small indeterminate spinner in the brand's colours, readable in either appearance.
BusyIndicator {
    id: spinner

    property int size: 18

    implicitWidth: size
    implicitHeight: size
    padding: 0

    contentItem: Item {
        implicitWidth: spinner.size
        implicitHeight: spinner.size
        visible: spinner.running

        Shape {
            id: arc
            anchors.fill: parent
            ShapePath {
                strokeColor: Brand.muted
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: arc.width / 2
                    centerY: arc.height / 2
                    radiusX: arc.width / 2 - 1.5
                    radiusY: arc.height / 2 - 1.5
                    startAngle: 0
                    sweepAngle: 270
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.running && spinner.visible
            }
        }
    }
}
