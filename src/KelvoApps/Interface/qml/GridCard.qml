import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// One cell of the library grid: icon and details button, name without the brand word,
// summary, status and the app's action control. In a grid only the current card's controls
// are stops of the tab chain.
Rectangle {
    id: card

    required property var appModel
    required property var record

    readonly property string appName: record.app.name
    /// Whether this card is its grid's stop of the tab chain.
    property bool current: true
    readonly property int focusPolicy: current ? Qt.StrongFocus : Qt.ClickFocus

    /// Gives the keyboard focus to the card's first control, with its focus ring.
    function focusCard() {
        detailsButton.forceActiveFocus(Qt.TabFocusReason);
    }

    radius: 14
    color: Brand.panel
    implicitHeight: column.implicitHeight + 40
    implicitWidth: 260

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 15

        RowLayout {
            Layout.fillWidth: true
            AppIcon {
                record: card.record
                size: 60
            }
            Item { Layout.fillWidth: true }
            PlainSymbolButton {
                id: detailsButton
                objectName: "detailsButton"
                focusPolicy: card.focusPolicy
                symbol: "ellipsis"
                accessibleName: "Details for " + card.appName
                onClicked: card.appModel.selected = card.record
            }
        }

        Label {
            objectName: "nameLabel"
            Layout.fillWidth: true
            text: LibraryText.displayName(card.appName)
            elide: Text.ElideRight
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Brand.ink
        }

        Label {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            verticalAlignment: Text.AlignTop
            text: card.record.app.summary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Brand.muted
        }

        Divider {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "statusLabel"
                Layout.fillWidth: true
                text: card.record.status
                elide: Text.ElideRight
                font.pixelSize: 11
                color: card.record.hasUpdate ? Brand.accent : Brand.muted
            }
            AppAction {
                objectName: "appAction"
                focusPolicy: card.focusPolicy
                appModel: card.appModel
                record: card.record
            }
        }
    }
}
