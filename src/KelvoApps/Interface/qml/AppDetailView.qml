// The detail sheet's content for `record`. Owned by the library views; the sheet closes on
// done().
import QtQuick
import QtQuick.Controls

Item {
    id: detail

    required property var model
    property var record: null

    signal done

    Button {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 28
        text: "Done"
        highlighted: true
        onClicked: detail.done()
    }
}
