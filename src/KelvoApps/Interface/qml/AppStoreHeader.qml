// The App Store screen's header: its title and line, and, when the listings could be read,
// the platform filter and the search box.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Item {
    id: header

    required property var store

    implicitHeight: column.implicitHeight + 2 * 22

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 22
        anchors.bottomMargin: 22
        spacing: 8

        Label {
            text: "App Store"
            color: Brand.ink
            font.family: Fonts.title
            font.weight: Fonts.titleWeight
            font.pixelSize: 31
            font.letterSpacing: -0.7
            Accessible.role: Accessible.Heading
        }
        Label {
            text: "Kelvo Labs apps and games for Mac, iPhone and iPad."
            color: Brand.muted
            font.pixelSize: 12
        }
        RowLayout {
            objectName: "appStoreControls"
            visible: header.store.available
            Layout.fillWidth: true
            Layout.topMargin: 14 - column.spacing
            spacing: 12

            SegmentedPicker {
                objectName: "appStorePlatformPicker"
                Layout.preferredWidth: 254
                Accessible.name: "App Store platform"
                segments: header.store.platformTitles.map(title => ({ title: title, name: title,
                                                                      objectName: "platform-" + title }))
                currentIndex: header.store.platformIndex
                onPicked: index => header.store.platformIndex = index
            }
            Item {
                Layout.fillWidth: true
            }
            SearchField {
                Layout.preferredWidth: 212
                text: header.store.search
                placeholder: "Search App Store apps"
                accessibleName: "Search App Store apps"
                clearName: "Clear App Store search"
                fieldObjectName: "appStoreSearch"
                clearObjectName: "appStoreClearSearch"
                fillOpacity: 0.06
                fontSize: 13
                onEdited: edit => header.store.search = edit
                onCleared: header.store.search = ""
            }
        }
    }
}
