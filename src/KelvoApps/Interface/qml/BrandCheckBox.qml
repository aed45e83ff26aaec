// The brand's check box: a `muted` outlined box before its label; checked, filled with
// `accent` and marked in `canvas`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import KelvoApps

CheckBox {
    id: control

    spacing: 8
    // Flush with the text beside it; room above and below for the focus ring.
    horizontalPadding: 0
    verticalPadding: 2
    font.pixelSize: 13
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checked ? Brand.accent : "transparent"
        border.width: control.checked ? 0 : 1.5
        border.color: Brand.muted
        opacity: control.enabled ? 1 : 0.5

        Shape {
            anchors.fill: parent
            visible: control.checked
            ShapePath {
                strokeColor: Brand.canvas
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 4
                startY: 8.5
                PathLine { x: 7; y: 11.5 }
                PathLine { x: 12; y: 5 }
            }
        }
        FocusRing {
            shown: control.visualFocus
            cornerRadius: 4
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Brand.ink : Brand.muted
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
