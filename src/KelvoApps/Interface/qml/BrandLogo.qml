// The maker's logo: "kelvo-labs-cream" under a dark appearance, "kelvo-labs-navy" otherwise,
// read from the resource bundle each time it is drawn. A missing picture leaves the frame
// empty.
import QtQuick
import KelvoApps

Item {
    id: logo

    readonly property string pictureName: Brand.dark ? "kelvo-labs-cream" : "kelvo-labs-navy"

    Accessible.role: Accessible.Graphic
    Accessible.name: "Kelvo Labs"

    Image {
        id: picture
        objectName: "brandLogoPicture"
        anchors.fill: parent
        source: Resources.url(logo.pictureName, "png", "Resources/Brand")
        sourceSize.width: logo.width * 2
        sourceSize.height: logo.height * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        cache: false
        visible: status === Image.Ready
    }
}
