// The brand's segmented picker: equal segments in a bounded track, the chosen one filled with
// `accent`. Each segment is { name, title or symbol, objectName }: a title, or a symbol drawn
// in its place, and `name` for assistive technology. It shows `currentIndex` and reports the
// user's choice through picked(); it never changes anything itself. For the keyboard the picker
// is one stop of the tab chain (the chosen segment); Left and Right move the focus between the
// segments, Space or Return chooses the focused one.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: picker

    property var segments: []
    property int currentIndex: -1
    signal picked(int index)

    /// The segment that has the keyboard focus, or -1.
    property int focusIndex: -1
    /// The segment that is the picker's stop of the tab chain.
    readonly property int tabIndex: focusIndex >= 0 ? focusIndex : Math.max(0, currentIndex)

    function moveFocus(from: int, step: int) {
        const next = segmentButtons.itemAt(from + step);
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason);
    }

    implicitWidth: 200
    implicitHeight: 26
    radius: 7
    color: Brand.faded(Brand.wash, 0.06)
    border.width: 1
    border.color: Brand.stroke
    Accessible.role: Accessible.PageTabList

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            id: segmentButtons
            model: picker.segments

            delegate: AbstractButton {
                id: segment

                required property var modelData
                required property int index
                readonly property bool chosen: picker.currentIndex === segment.index
                readonly property color contentColor: chosen ? Brand.canvas : hovered ? Brand.ink : Brand.muted

                objectName: modelData.objectName || ""
                // Equal segments, whatever their titles.
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                z: visualFocus ? 1 : 0
                text: modelData.title || ""
                checked: chosen
                focusPolicy: picker.tabIndex === segment.index ? Qt.StrongFocus : Qt.ClickFocus
                hoverEnabled: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: chosen

                onClicked: picker.picked(segment.index)
                onActiveFocusChanged: picker.focusIndex = activeFocus ? segment.index : -1
                Keys.onLeftPressed: picker.moveFocus(segment.index, segment.mirrored ? 1 : -1)
                Keys.onRightPressed: picker.moveFocus(segment.index, segment.mirrored ? -1 : 1)

                background: Rectangle {
                    radius: 5
                    color: segment.chosen ? Brand.accent
                                          : segment.hovered ? Brand.faded(Brand.wash, 0.08) : "transparent"

                    // On the accent fill of the chosen segment the ring lies inside, in `canvas`.
                    FocusRing {
                        shown: segment.visualFocus
                        cornerRadius: segment.chosen ? 3 : 5
                        outset: segment.chosen ? -2 : 3
                        ringColor: segment.chosen ? Brand.canvas : Brand.accent
                    }
                }
                contentItem: ButtonLabel {
                    symbol: segment.modelData.symbol || ""
                    symbolSize: 13
                    text: segment.text
                    color: segment.contentColor
                    font.pixelSize: 12
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                }
            }
        }
    }
}
