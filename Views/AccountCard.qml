import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The Upload surface's account card: the sign-in state with the sign-in and
// sign-out buttons, and the manual sign-in (a link pasted from the browser,
// or an API token) behind "Trouble signing in?". Everything is the account's
// (`Publish`).
Panel {
    id: card

    property PublishViewModel publish: null
    // A control of the card gone or off by what it did (a sign-in done by
    // token or link, a sign-out): the account's button that took its place,
    // else the token box while a token is being checked.
    property Item focusAfter: signOutButton.visible ? signOutButton as Item
                            : signInButton.visible && signInButton.enabled && !manualSignIn.visible ? signInButton as Item
                            : tokenBox.visible ? tokenBox.input as Item : troubleButton as Item

    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            AppText {
                objectName: "accountStatus"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.Wrap
                text: card.publish ? card.publish.accountStatus : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            CommandButton {
                id: signInButton
                objectName: "signInButton"
                variant: "accent"
                Layout.leftMargin: 8
                Layout.minimumWidth: 96
                text: card.publish ? card.publish.signInButtonText : ""
                visible: card.publish !== null && card.publish.canSignIn
                command: card.publish ? card.publish.signInCommand : null
            }
            CommandButton {
                id: signOutButton
                objectName: "signOutButton"
                Layout.leftMargin: 8
                text: "Sign out"
                visible: card.publish !== null && card.publish.canSignOut
                command: card.publish ? card.publish.signOutCommand : null
            }
        }

        CommandButton {
            id: troubleButton
            objectName: "troubleButton"
            variant: "link"
            Layout.alignment: Qt.AlignLeft
            text: "Trouble signing in?"
            visible: card.publish !== null && !card.publish.isSignedIn
            command: card.publish ? card.publish.toggleManualSignInCommand : null
            tip: "Finish a sign-in by hand - paste the link from your browser, or use an API token"
        }

        // The manual sign-in panel.
        ColumnLayout {
            id: manualSignIn
            objectName: "manualSignIn"
            Layout.fillWidth: true
            spacing: 8
            visible: card.publish !== null && card.publish.isManualSignInVisible

            AppText {
                Layout.fillWidth: true
                variant: "muted"
                wrapMode: Text.Wrap
                text: "Only needed if the browser cannot hand the sign-in back to this app."
            }
            ColumnLayout {
                objectName: "signInAddress"
                Layout.fillWidth: true
                spacing: 3
                visible: card.publish !== null && card.publish.signInUrl !== ""
                AppText {
                    variant: "muted"
                    text: "If no browser opened, visit this address:"
                }
                // A Tab stop a reader reads; Shift with the arrows selects,
                // Ctrl+C copies the selection or, without one, the whole address.
                TextEdit {
                    id: signInUrl
                    objectName: "signInUrl"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.focusable: true
                    Keys.onPressed: function (event) {
                        if (!event.matches(StandardKey.Copy) || selectedText !== "") return;
                        const cursor = cursorPosition;
                        selectAll();
                        copy();
                        deselect();
                        cursorPosition = cursor;
                        event.accepted = true;
                    }
                    FocusOutline {
                        shown: signInUrl.activeFocus
                        controlRadius: 2
                    }
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: "#8FA6BF"
                    selectionColor: Theme.accent
                    selectedTextColor: "#FFFFFF"
                    text: card.publish ? card.publish.signInUrl : ""
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                AppTextField {
                    objectName: "callbackUrlBox"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 30
                    placeholderText: "Paste the corvane://auth?token=… link from the browser"
                    text: card.publish ? card.publish.callbackUrl : ""
                    onTextEdited: if (card.publish) card.publish.callbackUrl = text
                }
                CommandButton {
                    objectName: "completeSignInButton"
                    Layout.leftMargin: 8
                    Layout.minimumWidth: 130
                    text: "Complete sign-in"
                    command: card.publish ? card.publish.completeSignInCommand : null
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                TokenBox {
                    id: tokenBox
                    objectName: "tokenBox"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 30
                    placeholderText: "Or paste an API token"
                    token: card.publish ? card.publish.apiTokenInput : ""
                    onTokenEdited: function (token) { if (card.publish) card.publish.apiTokenInput = token; }
                }
                CommandButton {
                    objectName: "useTokenButton"
                    Layout.leftMargin: 8
                    Layout.minimumWidth: 96
                    text: "Use token"
                    command: card.publish ? card.publish.useTokenCommand : null
                }
            }
        }
    }
}
