import QtQuick
import QtQuick.Layouts
import KelvoApps

// The library screen of the main column, below the toolbar and the hub update banner: the
// header, a divider, the list or grid (or why nothing is listed) and the footer. In a wide
// window the header, the rows and the footer's texts keep to `readableWidth`, centred; in a
// short one (`compact`) the header and footer give the list room for at least four rows.
ColumnLayout {
    id: screen

    required property var model
    property real readableWidth: width
    readonly property bool compact: height > 0 && height < 710

    spacing: 0

    LibraryHeader {
        objectName: "libraryHeader"
        Layout.fillWidth: true
        Layout.maximumWidth: screen.readableWidth - 56
        Layout.alignment: Qt.AlignHCenter
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.topMargin: screen.compact ? 12 : 25
        Layout.bottomMargin: screen.compact ? 10 : 18
        appModel: screen.model
        compact: screen.compact
    }
    Divider {
        Layout.fillWidth: true
    }
    LibraryBody {
        objectName: "libraryBody"
        Layout.fillWidth: true
        Layout.fillHeight: true
        appModel: screen.model
        readableWidth: screen.readableWidth
        compact: screen.compact
    }
    LibraryFooter {
        objectName: "libraryFooter"
        Layout.fillWidth: true
        appModel: screen.model
        readableWidth: screen.readableWidth
        compact: screen.compact
    }
}
