import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The hub's own update: a newer version to download, or a prepared one to restart into.
// Takes no space while no newer version is known.
Item {
    id: banner

    required property var model

    readonly property var hub: model.hubUpdate
    readonly property bool shown: hub.available != null
    readonly property bool prepared: hub.hasPreparedUpdate
    readonly property bool installing: model.activeID != null
    /// The detail line, or null for none.
    readonly property var detail: prepared ? (installing ? "You can restart after the current installation finishes." : null)
                                           : hub.status

    visible: shown
    implicitHeight: shown ? frame.implicitHeight + 16 : 0

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 16
        implicitHeight: row.implicitHeight + 24
        radius: 10
        color: Brand.panel

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            SymbolImage {
                name: "arrow.down.circle.fill"
                color: Brand.accent
                size: 20
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Label {
                    objectName: "titleLabel"
                    Layout.fillWidth: true
                    text: banner.shown ? LibraryText.hubBannerTitle(banner.hub.available, banner.prepared) : ""
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Brand.ink
                }
                Label {
                    objectName: "detailLabel"
                    Layout.fillWidth: true
                    visible: banner.detail != null
                    text: banner.detail != null ? banner.detail : ""
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: Brand.muted
                }
            }
            ProminentButton {
                objectName: "restartButton"
                visible: banner.prepared
                enabled: !banner.installing
                text: "Restart to Update"
                onClicked: banner.model.restartForUpdate()
            }
            Spinner {
                objectName: "downloadSpinner"
                visible: !banner.prepared && banner.hub.checking
                running: visible
                size: 22
                Accessible.name: "Downloading Kelvo Hub update"
            }
            BorderedButton {
                objectName: "downloadButton"
                visible: !banner.prepared && !banner.hub.checking
                text: "Download Update"
                Accessible.name: text
                onClicked: banner.hub.check(true, true)
            }
        }
    }
}
