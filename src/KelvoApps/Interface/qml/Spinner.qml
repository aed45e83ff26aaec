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
            anchors.fill: parent
            ShapePath {
                strokeColor: Brand.muted
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: spinner.size / 2
                    centerY: spinner.size / 2
                    radiusX: spinner.size / 2 - 1.5
                    radiusY: spinner.size / 2 - 1.5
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
