import QtQuick
import QtQuick.Layouts
import KelvoApps

// The library screen of the main column, below the toolbar and the hub update banner: the
// header, a divider, the list or grid (or why nothing is listed) and the footer.
ColumnLayout {
    id: screen

    required property var model

    spacing: 0

    LibraryHeader {
        objectName: "libraryHeader"
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.topMargin: 25
        Layout.bottomMargin: 18
        appModel: screen.model
    }
    Divider {
        Layout.fillWidth: true
    }
    LibraryBody {
        objectName: "libraryBody"
        Layout.fillWidth: true
        Layout.fillHeight: true
        appModel: screen.model
    }
    LibraryFooter {
        objectName: "libraryFooter"
        Layout.fillWidth: true
        appModel: screen.model
    }
}
