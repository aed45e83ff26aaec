// The App Store screen's content when there is no card to show: a symbol, a title and one
// action, centred.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

Item {
    id: state

    property string title
    property string symbolName
    /// The action below the title.
    default property alias action: actionSlot.data

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            name: state.symbolName
            color: Brand.muted
            size: 36
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: state.title
            color: Brand.ink
            font.pixelSize: 17
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
        }
        Item {
            id: actionSlot
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
