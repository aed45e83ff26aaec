// The brand's switch: its label at the left, the track at the right edge. Off, a `muted`
// outline with a `muted` knob; on, an `accent` track with a `canvas` knob.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

Switch {
    id: control

    spacing: 12
    // Flush with the text beside it; room above and below for the focus ring.
    horizontalPadding: 0
    verticalPadding: 2
    font.pixelSize: 13
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Brand.accent : "transparent"
        border.width: control.checked ? 0 : 1.5
        border.color: Brand.muted
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: 14
            height: 14
            radius: 7
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            color: control.checked ? Brand.canvas : Brand.muted
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }

    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Brand.ink : Brand.muted
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
