// The QR popover of an App Store card: the app's name, the code of its web page for a phone
// to scan, and a button that copies the link. A new popover starts with "Copy App Store Link".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Item {
    id: popover

    required property var store
    required property string listingID
    required property string name
    /// Whether the link was copied while this popover is open.
    property bool copied: false
    readonly property var code: store.qrCode(listingID)

    implicitWidth: column.implicitWidth + 2 * 18
    implicitHeight: column.implicitHeight + 2 * 18

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 11

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: popover.name
            color: Brand.ink
            font.pixelSize: 13
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
        }
        Rectangle {
            objectName: "appStoreQRImage"
            Layout.alignment: Qt.AlignHCenter
            visible: popover.code !== null
            implicitWidth: 144 + 2 * 24
            implicitHeight: 144 + 2 * 24
            radius: 10
            color: "white"
            Accessible.ignored: true

            SharpImage {
                anchors.centerIn: parent
                width: 144
                height: 144
                image: popover.code !== null ? popover.code : undefined
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: popover.code !== null
            text: "Scan with your device\u2019s camera."
            color: Brand.muted
            font.pixelSize: 11
        }
        BorderedButton {
            objectName: "appStoreCopyLink"
            Layout.alignment: Qt.AlignHCenter
            text: popover.copied ? "Link Copied" : "Copy App Store Link"
            onClicked: popover.copied = popover.store.copyLink(popover.listingID)
        }
    }
}
