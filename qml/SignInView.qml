import QtQuick
import QtQuick.Controls.Basic

// The sign-in card shown where an account is needed. `auth` is the account model: it has
// `isBusy` (the hand-over exchange runs), `signInError` (the last failure text of a sign-in; empty
// or null when there is none: the failures of the account's other flows are not the card's) and
// `startSignIn()`, which starts the browser sign-in and returns at once.
// `message` is the invitation shown above the button.
Item {
    id: view

    required property QtObject auth
    required property string message
    // Drawn blurred behind the card's material when given (an item behind this view).
    property Item backdrop: null

    readonly property real outerPadding: 16
    readonly property real maximumCardWidth: 420
    readonly property color tintColor: "#007aff"

    implicitWidth: maximumCardWidth + 2 * outerPadding
    implicitHeight: card.height + 2 * outerPadding

    GlassCard {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        radius: 30
        backdrop: view.backdrop
        width: Math.min(view.maximumCardWidth, Math.max(0, view.width - 2 * view.outerPadding))
        height: stack.implicitHeight + 2 * stack.padding

        Column {
            id: stack
            objectName: "stack"
            width: card.width
            padding: 24
            spacing: 18

            readonly property real innerWidth: width - 2 * padding

            SignInSymbol {
                objectName: "symbol"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 44
                color: view.tintColor
            }

            Text {
                objectName: "messageText"
                width: stack.innerWidth
                text: view.message
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: view.palette.windowText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            GlassButton {
                objectName: "signInButton"
                width: stack.innerWidth
                height: 50
                prominent: false
                text: qsTr("Sign in with Google")
                font.pixelSize: 14
                // The disc with the letter cut out of it, in the label's colour: the button's
                // own background shows through the letter in light and dark alike.
                symbol: Component {
                    Symbol {
                        objectName: "googleSymbol"
                        name: "g.circle.fill"
                        size: 18
                        color: view.palette.buttonText
                    }
                }
                // Stays enabled while busy: a second press starts a fresh flow.
                onClicked: if (view.auth) view.auth.startSignIn()
            }

            BusyIndicator {
                objectName: "busyIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.auth !== null && view.auth.isBusy === true
                running: visible
                implicitWidth: 28
                implicitHeight: 28
            }

            Text {
                objectName: "errorText"
                width: stack.innerWidth
                visible: text.length > 0
                text: view.auth && view.auth.signInError ? String(view.auth.signInError) : ""
                font.pixelSize: 12
                color: "#ff3b30"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
