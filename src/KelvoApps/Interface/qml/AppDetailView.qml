// The detail sheet's content for `record`. Owned by the library views; the sheet closes on
// done().
import QtQuick
import QtQuick.Controls
import KelvoApps

Item {
    id: detail

    required property var model
    property var record: null

    signal done

    PrimaryButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 28
        text: "Done"
        onClicked: detail.done()
    }
}
