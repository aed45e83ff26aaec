import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// One line of the library list: icon, name without the brand word, status line, badge,
// version column, the app's action control and its actions menu. Clicking it shows details.
// In a list only the current row's controls are stops of the tab chain.
FocusScope {
    id: row

    required property var appModel
    required property var record

    property bool hovered: hover.hovered
    /// The action control's column: the same in every row of a list.
    property real actionWidth: 115
    /// Whether the row stands in a column narrower than its list: its hover band and divider
    /// then keep to the column's text, as the header above does.
    property bool capped: false
    readonly property string appName: record.app.name
    readonly property bool installed: record.installed != null
    readonly property bool released: record.release != null
    readonly property bool failed: record.operationError != null
    /// Whether this row is its list's stop of the tab chain.
    property bool current: true
    readonly property int focusPolicy: current ? Qt.StrongFocus : Qt.ClickFocus
    readonly property string badgeText: record.hasUpdate ? (record.majorUpdate ? "NEW MAJOR VERSION" : "UPDATE AVAILABLE") : ""
    /// What a screen reader tells after the name: the error or phase, the badge, the summary.
    readonly property string accessibleDetails: [failed ? record.operationError : record.phaseText, badgeText, record.app.summary]
        .filter(part => part != null && part !== "").join(", ")

    /// Gives the keyboard focus to the row itself, with its focus ring.
    function focusRow() {
        select.forceActiveFocus(Qt.TabFocusReason);
        // The list may have given the row the focus already, as it made it the current one.
        select.focusReason = Qt.TabFocusReason;
    }

    implicitHeight: content.implicitHeight + 34
    implicitWidth: content.implicitWidth + 56

    HoverHandler { id: hover }

    Rectangle {
        objectName: "hoverBand"
        anchors.fill: parent
        anchors.leftMargin: row.capped ? 28 - 12 : 0
        anchors.rightMargin: row.capped ? 28 - 12 : 0
        radius: row.capped ? 8 : 0
        color: row.hovered ? Brand.faded(Brand.wash, 0.025) : "transparent"
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 17
        anchors.bottomMargin: 17
        spacing: 16

        AbstractButton {
            id: select
            objectName: "selectButton"
            // Takes what the fixed columns leave, whatever the name's length.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            focusPolicy: row.focusPolicy
            hoverEnabled: true
            Accessible.role: Accessible.ListItem
            Accessible.name: row.appName
            Accessible.description: row.accessibleDetails
            ToolTip.visible: hovered
            ToolTip.text: "View " + row.appName
            ToolTip.delay: 600
            onClicked: row.appModel.selected = row.record

            background: Rectangle {
                color: "transparent"
                radius: 6
                border.width: select.visualFocus ? 2 : 0
                border.color: Brand.accent
            }
            contentItem: RowLayout {
                spacing: 14
                AppIcon {
                    record: row.record
                    size: 52
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        objectName: "nameLabel"
                        Layout.fillWidth: true
                        text: LibraryText.displayName(row.appName)
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Brand.ink
                    }
                    Label {
                        objectName: "statusLine"
                        Layout.fillWidth: true
                        text: row.failed ? row.record.operationError
                                         : row.record.phaseText != null ? row.record.phaseText : row.record.app.summary
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: row.failed ? Brand.warning : Brand.muted
                    }
                    Label {
                        objectName: "badge"
                        visible: row.record.hasUpdate
                        text: row.badgeText
                        font.pixelSize: Fonts.caption(8)
                        font.bold: true
                        font.family: "monospace"
                        font.letterSpacing: 0.7
                        color: Brand.accent
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "versionColumn"
            Layout.minimumWidth: 89
            Layout.maximumWidth: 89
            spacing: 5
            Label {
                objectName: "versionLabel"
                Layout.fillWidth: true
                text: row.installed ? row.record.installed.version
                                    : row.released ? row.record.release.version : "—"
                elide: Text.ElideRight
                // A monospaced em dash is as narrow as a minus sign; the text face draws a dash.
                font.family: row.installed || row.released ? "monospace" : Fonts.text
                font.pixelSize: 12
                color: row.installed ? Brand.ink : Brand.muted
            }
            Label {
                id: versionNote
                objectName: "versionNote"
                Layout.fillWidth: true
                text: row.record.hasUpdate ? "→ " + row.record.release.version : row.record.status
                // One line: a longer phase ("Downloading & verifying…") is cut short, and told in
                // full by its tooltip and to a screen reader.
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: row.record.hasUpdate ? "monospace" : Qt.application.font.family
                font.pixelSize: row.record.hasUpdate ? 10 : Fonts.caption(9)
                color: row.record.hasUpdate ? Brand.accent : Brand.muted
                Accessible.description: text
                ToolTip.visible: truncated && versionHover.hovered
                ToolTip.text: text
                ToolTip.delay: 600

                HoverHandler {
                    id: versionHover
                }
            }
        }

        Item {
            objectName: "actionColumn"
            Layout.minimumWidth: row.actionWidth
            Layout.maximumWidth: row.actionWidth
            Layout.preferredHeight: appAction.implicitHeight
            // Idle, its button stands centred. Busy, its cancel button stands at the column's
            // end, in line with the other rows' and as far from the menu as every control of the
            // row from the next.
            AppAction {
                id: appAction
                objectName: "appAction"
                x: kind === "busy" ? parent.width - width : (parent.width - width) / 2
                anchors.verticalCenter: parent.verticalCenter
                appModel: row.appModel
                record: row.record
                focusPolicy: row.focusPolicy
            }
        }

        AppActionsMenu {
            objectName: "actionsMenu"
            Layout.minimumWidth: 19
            Layout.maximumWidth: 19
            appModel: row.appModel
            record: row.record
            focusPolicy: row.focusPolicy
        }
    }

    Divider {
        objectName: "rowDivider"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 28
        anchors.rightMargin: row.capped ? 28 : 0
    }
}
