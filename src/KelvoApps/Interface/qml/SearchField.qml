// The brand's search field: the magnifying glass, a plain text field and, while it holds
// text, a clear button, in a bounded box. It shows `text` and reports the user's edits
// through edited() and the clear button through cleared(); it never changes anything itself.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Rectangle {
    id: box

    property string text
    property string placeholder
    property string accessibleName
    property string clearName
    /// The object names of the text field and the clear button.
    property string fieldObjectName
    property string clearObjectName
    property real fillOpacity: 0.04
    property int fontSize: 12

    signal edited(string text)
    signal cleared

    implicitWidth: 225
    // Room for the clear button whether or not it is shown, so the field never changes height.
    implicitHeight: Math.max(field.implicitHeight, clearButton.implicitHeight) + 2 * 9
    radius: 8
    color: Brand.faded(Brand.wash, fillOpacity)
    border.width: 1
    border.color: Brand.stroke

    FocusRing {
        shown: field.activeFocus
        cornerRadius: box.radius
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 9
        spacing: 7

        SymbolImage {
            name: "magnifyingglass"
            color: Brand.muted
            size: 13
        }
        TextField {
            id: field
            objectName: box.fieldObjectName
            Layout.fillWidth: true
            padding: 0
            background: null
            text: box.text
            placeholderText: box.placeholder
            placeholderTextColor: Brand.muted
            color: Brand.ink
            selectionColor: Brand.accent
            selectedTextColor: Brand.canvas
            font.pixelSize: box.fontSize
            selectByMouse: true
            Accessible.name: box.accessibleName
            Accessible.searchEdit: true
            onTextEdited: box.edited(text)
        }
        PlainSymbolButton {
            id: clearButton
            objectName: box.clearObjectName
            visible: box.text !== ""
            symbol: "xmark.circle.fill"
            size: 13
            accessibleName: box.clearName
            onClicked: box.cleared()
        }
    }
}
