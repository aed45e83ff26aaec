import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

// The app detail sheet's content for one record: header, summary, the last error, the release
// and its notes, where the app is installed with its automatic-update switch, and the footer
// with the app's action control. "Done" dismisses it.
Rectangle {
    id: detail

    required property var appModel
    required property var record
    /// The sheet closes; the window's presentation then clears `selected`.
    signal dismiss

    readonly property bool installed: record.installed != null
    readonly property bool appStoreCopy: installed && record.installed.appStore
    readonly property var error: record.operationError != null ? record.operationError : record.releaseError

    color: Brand.canvas
    implicitWidth: 610
    implicitHeight: 720


    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 22

        RowLayout {
            Layout.fillWidth: true
            spacing: 17
            AppIcon {
                record: detail.record
                size: 76
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 7
                Label {
                    text: detail.record.app.category.toUpperCase()
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    font.letterSpacing: 1.7
                    color: Brand.accent
                }
                Label {
                    objectName: "nameLabel"
                    Layout.fillWidth: true
                    text: detail.record.app.name
                    elide: Text.ElideRight
                    font.pixelSize: 25
                    font.weight: Font.DemiBold
                    color: Brand.ink
                }
                Label {
                    objectName: "statusLabel"
                    text: detail.record.status
                    font.pixelSize: 12
                    color: Brand.muted
                }
            }
        }

        BrandScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                width: scroll.availableWidth - 12
                spacing: 22

                Label {
                    Layout.fillWidth: true
                    text: detail.record.app.summary
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Brand.muted
                }

                RowLayout {
                    objectName: "errorSection"
                    Layout.fillWidth: true
                    visible: detail.error != null
                    spacing: 6
                    SymbolImage {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle"
                        color: Brand.warning
                        size: 13
                    }
                    SelectableText {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: detail.error != null ? detail.error : ""
                        font.pixelSize: 12
                        color: Brand.warning
                    }
                }

                DetailRelease {
                    objectName: "releaseSection"
                    Layout.fillWidth: true
                    visible: detail.record.release != null
                    record: detail.record
                }

                DetailInstallation {
                    objectName: "installationSection"
                    Layout.fillWidth: true
                    visible: detail.installed
                    appModel: detail.appModel
                    record: detail.record
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            LinkButton {
                objectName: "websiteLink"
                text: "Visit website"
                onClicked: Qt.openUrlExternally(detail.record.app.websiteURL)
            }
            Item { Layout.fillWidth: true }
            AppAction {
                objectName: "appAction"
                appModel: detail.appModel
                record: detail.record
            }
            // Return presses it, but the app's action keeps the sheet's one accent fill.
            BorderedButton {
                objectName: "doneButton"
                text: "Done"
                minimumWidth: 72
                onClicked: detail.dismiss()
            }
        }
    }
}
