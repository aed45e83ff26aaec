import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

// The detail sheet's installation section: where the copy is, and whether it may update
// automatically (an App Store copy updates through the store instead).
ColumnLayout {
    id: section

    required property var appModel
    required property var record

    readonly property bool installed: record.installed != null
    readonly property bool appStoreCopy: installed && record.installed.appStore
    readonly property bool allowed: appModel.excluded.indexOf(record.id) < 0

    spacing: 10

    ColumnLayout {
        spacing: 3
        Label {
            text: "Installed at"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Brand.ink
        }
        SelectableText {
            objectName: "installedPath"
            Layout.fillWidth: true
            text: section.installed ? Desktop.localPath(section.record.installed.url) : ""
            font.pixelSize: 10
            color: Brand.muted
        }
    }

    Label {
        objectName: "appStoreNote"
        visible: section.appStoreCopy
        text: "This copy updates through the Mac App Store."
        font.pixelSize: 12
        color: Brand.muted
    }

    BrandSwitch {
        id: toggle
        objectName: "autoUpdateSwitch"
        Layout.fillWidth: true
        visible: !section.appStoreCopy
        text: "Allow automatic updates for this app"
        font.pixelSize: 12
        checked: section.allowed
        onToggled: {
            section.appModel.setAppExcluded(section.record.id, !checked)
            checked = Qt.binding(() => section.allowed)
        }
    }
    Label {
        objectName: "automaticHint"
        Layout.fillWidth: true
        visible: !section.appStoreCopy && !section.appModel.automatic
        text: "Turn on auto-update in Kelvo Hub settings to enable background updates."
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Brand.muted
    }
}
