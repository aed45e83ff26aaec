import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The library's status bar: whether a check runs or when the last one ended, how many
// installations wait, and the fixed caption.
Rectangle {
    id: footer

    required property var appModel
    /// The widest its content grows; in a wider footer it stands centred.
    property real readableWidth: width
    /// A short window: less margin above and below.
    property bool compact: false

    readonly property string queueText: LibraryText.queueText(appModel.queue.length, appModel.activeID != null)

    color: Brand.faded(Brand.panel, 0.5)
    implicitHeight: row.implicitHeight + (compact ? 16 : 24)

    RowLayout {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(footer.width, footer.readableWidth) - 56
        spacing: 8

        Rectangle {
            objectName: "statusDot"
            implicitWidth: 5
            implicitHeight: 5
            radius: 2.5
            color: footer.appModel.anyCheckFailed ? Brand.warning : Brand.accent
        }
        Label {
            id: statusText
            objectName: "statusText"
            text: LibraryText.checkStatus(footer.appModel.checking, footer.appModel.lastChecked)
            font.pixelSize: 10
            color: Brand.muted
            Accessible.role: Accessible.Notification
            Accessible.name: text
        }
        LiveStatus {
            objectName: "liveStatus"
            target: statusText
            text: statusText.text
        }
        Label {
            objectName: "queueText"
            visible: footer.queueText !== ""
            text: footer.queueText
            font.pixelSize: 10
            color: Brand.muted
        }
        Item { Layout.fillWidth: true }
        Label {
            text: "MADE FOR YOUR COMPUTER"
            font.pixelSize: Fonts.caption(9)
            font.weight: Font.Medium
            font.family: "monospace"
            font.letterSpacing: 1.4
            color: Brand.muted
        }
    }
}
