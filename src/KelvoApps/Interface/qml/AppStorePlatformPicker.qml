pragma ComponentBehavior: Bound
// The App Store screen's platform filter: segments "All", "Mac", "iPhone", "iPad".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: picker

    required property var store

    implicitWidth: 254
    implicitHeight: 26
    radius: 7
    color: Brand.faded(Brand.wash, 0.06)
    border.color: Brand.faded(Brand.wash, 0.12)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "App Store platform"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: picker.store.platformTitles

            delegate: AbstractButton {
                id: segment

                required property string modelData
                required property int index
                readonly property bool chosen: picker.store.platformIndex === index

                objectName: "platform-" + modelData
                // Equal segments, whatever their titles.
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                text: modelData
                checkable: true
                checked: chosen
                hoverEnabled: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData

                onClicked: picker.store.platformIndex = index

                background: Rectangle {
                    radius: 5
                    color: segment.chosen ? Brand.panel : segment.hovered ? Brand.faded(Brand.wash, 0.05) : "transparent"
                    border.color: segment.chosen ? Brand.faded(Brand.wash, 0.14) : "transparent"
                }
                contentItem: Label {
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.chosen ? Brand.ink : Brand.muted
                    font.pixelSize: 12
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                }
            }
        }
    }
}
