// The brand's pop-up picker: a bordered button showing the current option and a chevron; its
// list opens on `canvas`, the highlighted option filled with `accent`. `model` is an array of
// objects whose `text` member is the option's title (set `textRole: "text"`).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import KelvoApps

ComboBox {
    id: combo

    /// The widest option's title, so that every option fits without being cut.
    readonly property real widestTitle: {
        let widest = 0;
        for (let index = 0; index < count; ++index)
            widest = Math.max(widest, titleMetrics.advanceWidth(textAt(index)));
        return Math.ceil(widest);
    }

    implicitWidth: Math.max(120, widestTitle + leftPadding + rightPadding)
    leftPadding: 12
    rightPadding: 12 + 18
    topPadding: 5
    bottomPadding: 5
    font.pixelSize: 13
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    // Assistive technology opens the list as a click would.
    Accessible.onPressAction: {
        if (combo.enabled)
            combo.popup.open();
    }

    FontMetrics {
        id: titleMetrics
        font: combo.font
    }

    contentItem: Text {
        text: combo.displayText
        font: combo.font
        color: combo.enabled ? Brand.ink : Brand.muted
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Shape {
        x: combo.width - width - 12
        y: (combo.height - height) / 2
        width: 9
        height: 5
        ShapePath {
            strokeColor: combo.enabled ? Brand.ink : Brand.muted
            strokeWidth: 1.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 0.5
            startY: 0.5
            PathLine { x: 4.5; y: 4.5 }
            PathLine { x: 8.5; y: 0.5 }
        }
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 28
        radius: 6
        color: Brand.faded(Brand.wash, combo.down ? 0.18 : combo.hovered ? 0.12 : 0.06)
        border.width: 1
        border.color: combo.enabled ? Brand.stroke : Brand.faded(Brand.muted, 0.35)

        FocusRing {
            shown: combo.visualFocus
            cornerRadius: 6
        }
    }

    delegate: ItemDelegate {
        id: option

        required property var modelData
        required property int index

        width: ListView.view.width
        text: modelData.text
        font.pixelSize: 13
        hoverEnabled: true
        Accessible.name: text

        contentItem: Text {
            text: option.text
            font: option.font
            color: option.ListView.isCurrentItem ? Brand.canvas : Brand.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: option.ListView.isCurrentItem ? Brand.accent : "transparent"
        }
    }

    popup: Popup {
        y: combo.height + 4
        width: combo.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // The delegate model is the ComboBox's own; its type is not exposed to qmllint.
            model: combo.popup.visible ? combo.delegateModel : null // qmllint disable type
            currentIndex: combo.highlightedIndex
            highlightMoveDuration: 0
        }
        background: Rectangle {
            radius: 7
            color: Brand.canvas
            border.width: 1
            border.color: Brand.stroke
        }
    }
}
