import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KelvoApps

// The account card: who is signed in; under it one button, with a spinner while a sign-in
// runs or the store deletes the session; and the account model's last failure.
Rectangle {
    id: card

    required property var account

    readonly property bool signedIn: !!account.email
    readonly property bool failed: !!account.error
    /// "signOut", "cancelSignIn" or "signIn": the button shown.
    /// While the store deletes the session, "Sign out" stays, disabled.
    readonly property string button: signedIn ? "signOut" : account.busy ? "cancelSignIn"
                                                : account.signingOut ? "signOut" : "signIn"

    radius: 12
    color: Brand.panel
    implicitHeight: column.implicitHeight + 28
    implicitWidth: column.implicitWidth + 28

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8

        // The label takes the card's whole width; the button and the spinner stand under it.
        // Beside the label they would leave no room for an address in a sidebar 205 to 260 wide.
        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            SymbolImage {
                name: "person.crop.circle"
                color: Brand.ink
                size: 16
                Accessible.ignored: true
            }
            Label {
                objectName: "accountLabel"
                Layout.fillWidth: true
                text: card.signedIn ? card.account.email : "Account"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: card.signedIn ? Brand.ink : Brand.muted
                Accessible.name: text
                Accessible.description: card.signedIn ? card.account.email : ""
                ToolTip.visible: card.signedIn && labelHover.hovered
                ToolTip.text: card.signedIn ? card.account.email : ""
                ToolTip.delay: 600

                HoverHandler {
                    id: labelHover
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            BorderedButton {
                objectName: "signOutButton"
                visible: card.button === "signOut"
                enabled: !card.account.signingOut
                text: "Sign out"
                Accessible.name: text
                onClicked: card.account.signOut()
            }
            BorderedButton {
                objectName: "cancelSignInButton"
                Layout.maximumWidth: column.width
                visible: card.button === "cancelSignIn"
                text: "Cancel sign-in"
                Accessible.name: text
                onClicked: card.account.cancelSignIn()
            }
            ProminentButton {
                objectName: "signInButton"
                visible: card.button === "signIn"
                text: "Sign in"
                onClicked: card.account.signIn()
            }
            Spinner {
                objectName: "accountSpinner"
                visible: card.account.busy || card.account.signingOut
                running: visible
                size: 16
                Accessible.name: "Checking account"
            }
            Item {
                Layout.fillWidth: true
            }
        }

        RowLayout {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: card.failed
            spacing: 5
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle"
                color: Brand.warning
                size: 11
            }
            Label {
                objectName: "errorLabel"
                Layout.fillWidth: true
                text: card.account.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: Brand.warning
            }
        }
    }

    // Over the card's window while the sign-in waits for the browser; dropped once it closes.
    // The Loader of Qt 6.4 cannot create a bound component (pragma ComponentBehavior), so the
    // component it loads reads this file's ids unbound.
    // qmllint disable unqualified
    Loader {
        active: card.account.waitingForBrowser
        sourceComponent: BrowserWaitSheet {
            hostWindow: card.Window.window
            account: card.account
        }
    }
    // qmllint enable unqualified
}
