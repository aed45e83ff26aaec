pragma ComponentBehavior: Bound
// An alert in the hub's own look: the hub's icon, the message in bold over its informative
// text, and the buttons in their order, the first one the default (filled with `accent` and
// holding the focus, so that Return presses it). Answers the index of the button pressed, or
// -1 for Escape and the window's close button, once.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

BrandWindow {
    id: dialog

    property string message
    property string informativeText
    property var buttons: []
    property bool answered: false

    signal answer(int index)

    function choose(index: int) {
        if (answered)
            return;
        answered = true;
        answer(index);
    }

    objectName: "alertDialog"
    title: "Kelvo Hub"
    flags: Qt.Dialog
    width: Math.max(440, layout.implicitWidth + 2 * 24)
    height: layout.implicitHeight + 2 * 24
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    onClosing: dialog.choose(-1)

    Shortcut {
        sequence: "Escape"
        onActivated: dialog.choose(-1)
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        RowLayout {
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignTop
                source: "qrc:/KelvoApps/labs.kelvo.apps.svg"
                sourceSize.width: 56
                sourceSize.height: 56
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: 380
                spacing: 8

                Label {
                    objectName: "alertMessage"
                    Layout.fillWidth: true
                    text: dialog.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Brand.ink
                }
                Label {
                    objectName: "alertInformativeText"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: dialog.informativeText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Brand.muted
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10

            Repeater {
                model: dialog.buttons

                delegate: BrandButton {
                    required property string modelData
                    required property int index

                    objectName: "alertButton"
                    // Shown as written: a single "&" would make the next letter a shortcut.
                    text: modelData.replace(/&/g, "&&")
                    label: modelData
                    prominent: index === 0
                    minimumWidth: 84
                    focus: index === 0
                    onClicked: dialog.choose(index)
                    Keys.onReturnPressed: dialog.choose(index)
                    Keys.onEnterPressed: dialog.choose(index)
                }
            }
        }
    }
}
