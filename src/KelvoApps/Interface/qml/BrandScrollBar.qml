// The brand's scroll bar: shown only while the content overflows, a thumb in the controls'
// boundary colour that turns `muted` under the pointer or while dragged.
import QtQuick
import QtQuick.Controls.Basic
import KelvoApps

ScrollBar {
    id: bar

    readonly property bool overflows: size < 1.0

    policy: ScrollBar.AsNeeded
    visible: overflows
    padding: 2
    minimumSize: 0.08
    hoverEnabled: true

    contentItem: Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        radius: 3.5
        visible: bar.overflows
        color: bar.pressed || bar.hovered ? Brand.muted : Brand.stroke
    }
    background: null
}
