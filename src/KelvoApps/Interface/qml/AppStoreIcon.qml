// An App Store listing's icon, 48 × 48 with rounded corners: its picture, or the "app.dashed"
// tile when the picture is missing or unreadable.
import QtQuick
import KelvoApps

Item {
    id: icon

    required property string listingID

    implicitWidth: 48
    implicitHeight: 48
    Accessible.ignored: true

    RoundedPicture {
        id: picture
        objectName: "appStoreIcon"
        anchors.fill: parent
        radius: 11
        source: Resources.url(icon.listingID, "png", "Resources/AppStoreIcons")
    }
    Rectangle {
        objectName: "appStoreIconFallback"
        anchors.fill: parent
        visible: !picture.loaded
        radius: 11
        color: Brand.faded(Brand.wash, 0.06)

        SymbolImage {
            anchors.centerIn: parent
            name: "app.dashed"
            color: Brand.accent
            size: 22
        }
    }
}
