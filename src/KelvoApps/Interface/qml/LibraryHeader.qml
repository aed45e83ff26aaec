import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The library header: the section's title with "Update all", the two metric cards and the
// filter bar.
ColumnLayout {
    id: header

    required property var appModel
    /// In a short window: less space between the rows and the metrics on one line each.
    property bool compact: false

    spacing: compact ? 10 : 22

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 8
            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                text: header.appModel.section === "All apps" ? "Your tools. Ready to work." : header.appModel.section
                elide: Text.ElideRight
                font.family: Fonts.title
                font.weight: Fonts.titleWeight
                font.pixelSize: 31
                font.letterSpacing: -0.7
                color: Brand.ink
            }
            Label {
                text: "A home for your Kelvo apps. Install, update, create."
                font.pixelSize: 13
                color: Brand.muted
            }
        }

        ProminentButton {
            objectName: "updateAllButton"
            Layout.alignment: Qt.AlignTop
            visible: header.appModel.updateCount >= 1
            enabled: header.appModel.anyMinorUpdate
            text: "Update all"
            symbol: "arrow.down.circle.fill"
            semibold: true
            verticalInset: 5
            horizontalInset: 9
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Updates within your current major version. Open apps wait until they close."
            onClicked: header.appModel.updateAll()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        MetricCard {
            objectName: "libraryMetric"
            compact: header.compact
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            caption: "IN YOUR LIBRARY"
            value: String(header.appModel.installedCount)
            note: "apps installed"
            icon: "square.stack.3d.up"
        }
        MetricCard {
            objectName: "updatesMetric"
            compact: header.compact
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            caption: "READY WHEN YOU ARE"
            value: String(header.appModel.updateCount)
            note: "updates available"
            icon: "arrow.down.circle"
        }
    }

    FilterBar {
        Layout.fillWidth: true
        appModel: header.appModel
    }
}
