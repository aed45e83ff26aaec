// The settings sheet's content. Owned by the library views; the sheet takes its height from
// implicitHeight and closes on done().
import QtQuick
import QtQuick.Controls
import KelvoApps

Item {
    id: settings

    required property var model
    required property var shell

    signal done

    implicitHeight: 240

    PrimaryButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 28
        text: "Done"
        onClicked: settings.done()
    }
}
