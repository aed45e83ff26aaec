// The square icon of one catalog app: its picture from "Resources/Icons" scaled to fit, or,
// without a readable picture, its collection's symbol in `accent` on a faint rounded tile.
import QtQuick
import KelvoApps

Item {
    id: icon

    required property var record
    property real size: 44

    readonly property var app: record ? record.app : null
    readonly property bool showsPicture: picture.status === Image.Ready

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: picture
        objectName: "appIconPicture"
        anchors.fill: parent
        source: icon.app && icon.app.icon ? Resources.url(icon.app.icon, "png", "Resources/Icons") : ""
        sourceSize.width: icon.size * 2
        sourceSize.height: icon.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        cache: false
        visible: icon.showsPicture
    }

    Rectangle {
        objectName: "fallbackTile"
        anchors.fill: parent
        visible: !icon.showsPicture
        radius: 0.24 * icon.size
        color: Brand.faded(Brand.wash, 0.06)

        SymbolImage {
            objectName: "fallbackSymbol"
            anchors.centerIn: parent
            name: Symbols.symbol(icon.app ? icon.app.category : "")
            color: Brand.accent
            size: 0.45 * icon.size
        }
    }
}
