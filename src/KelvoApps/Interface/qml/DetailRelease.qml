import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The detail sheet's release section: version, notes, and the note on major upgrades.
ColumnLayout {
    id: section

    required property var record

    readonly property var release: record.release

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: "What’s new"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Brand.ink
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "releaseVersion"
            text: section.release != null ? section.release.version : ""
            font.pixelSize: 12
            font.family: "monospace"
            color: Brand.accent
        }
    }
    SelectableText {
        objectName: "notesText"
        Layout.fillWidth: true
        text: section.release == null ? "" : section.release.notes !== "" ? section.release.notes
                                                                           : "No release notes provided."
        font.pixelSize: 12
        color: Brand.muted
    }
    RowLayout {
        objectName: "majorNote"
        visible: section.record.majorUpdate
        spacing: 6
        SymbolImage {
            name: "info.circle"
            color: Brand.warning
            size: 13
        }
        Label {
            text: "Major upgrades are always your choice."
            font.pixelSize: 12
            color: Brand.warning
        }
    }
}
