import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Murvane.Screens

// The row under a card that says whether the song is in the user's Spotify playlists, and adds it
// to one or takes it out of all of them. It walks a signed-out user through signing in and a
// signed-in one without Spotify through connecting it. `list` is the window's Spotify list model,
// `auth` its account model, `cards` and `row` the card's song.
Item {
    id: button
    required property QtObject list
    property QtObject auth: null
    required property QtObject cards
    required property int row

    SpotifyListButtonModel {
        id: listState
        list: button.list
        auth: button.auth
        cards: button.cards
        row: button.row
        onSignInRequested: button.show(signInDialog)
        onPlaylistPickRequested: button.show(playlistDialog)
        onConnectOffered: button.show(connectDialog)
    }
    readonly property string kind: listState.kind

    Connections {
        target: button.auth
        ignoreUnknownSignals: true
        // Signing in closes the sheet; the user adds again.
        function onIsSignedInChanged() {
            if (button.auth.isSignedIn && button.shown && button.shown.objectName === "signInDialog")
                button.shown.close();
        }
    }

    implicitHeight: kind === "working" ? 22 : Math.max(22, actionButton.implicitHeight, inListRow.implicitHeight)
    implicitWidth: 300

    Item {
        id: content
        x: 80   // under the card's text column: 68 of artwork and a 12-point gap
        width: button.width - 80
        height: button.height

        BusyIndicator {
            objectName: "listWorking"
            visible: button.kind === "working"
            running: visible
            height: 22
            width: 22
        }

        AbstractButton {
            id: actionButton
            objectName: "listAction"
            visible: button.kind === "add" || button.kind === "failed"
            hoverEnabled: true
            Accessible.name: listState.accessibilityLabel
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: listState.symbol
                    size: 14
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: listState.label
                    font: Theme.subheadline
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
            }
            opacity: down ? 0.6 : 1
            onClicked: button.kind === "failed" ? listState.retry() : listState.addTapped()
        }

        Row {
            id: inListRow
            visible: button.kind === "inList"
            width: content.width
            spacing: 8
            Row {
                spacing: 6
                width: inListRow.width - removeButton.width - 16
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark"
                    size: 13
                    color: Theme.secondary
                }
                Text {
                    objectName: "inListLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    text: listState.label
                    font: Theme.subheadline
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            AbstractButton {
                id: removeButton
                objectName: "removeButton"
                contentItem: Text {
                    text: "Remove"
                    font: Theme.subheadline
                    color: Theme.opacity(Theme.red, 0.9)
                }
                onClicked: button.show(removeDialog)
            }
        }
    }

    // The dialogs are made when they open and go when they close: a list of cards holds many rows.
    property T.Popup shown: null
    function show(component) {
        dismiss();
        const dialog = component.createObject(T.Overlay.overlay);
        dialog.closed.connect(() => {
            if (button && button.shown === dialog)
                button.dismiss();
        });
        shown = dialog;
        dialog.open();
    }
    function dismiss() {
        const dialog = shown;
        shown = null;
        if (dialog)
            dialog.destroy();
    }
    // A card that goes (its song left the suggestions) takes its open dialog with it.
    Component.onDestruction: dismiss()

    Component {
        id: removeDialog
        Dialog {
            objectName: "removeDialog"
            anchors.centerIn: parent
            modal: true
            title: listState.label
            Label { text: "This takes it out of all your playlists on Spotify." }
            footer: DialogButtonBox {
                Button {
                    objectName: "confirmRemoval"
                    text: "Remove from my Spotify list"
                    palette.buttonText: Theme.red
                    DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                    onClicked: { button.shown.close(); listState.remove(); }
                }
                Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            }
        }
    }

    Component {
        id: playlistDialog
        Dialog {
            objectName: "playlistDialog"
            anchors.centerIn: parent
            modal: true
            title: "Add to which playlist?"
            standardButtons: Dialog.Cancel
            Column {
                spacing: 4
                Repeater {
                    model: listState.playlists
                    Button {
                        required property var modelData
                        text: modelData.name
                        onClicked: { button.shown.close(); listState.addTo(modelData.id); }
                    }
                }
            }
        }
    }

    Component {
        id: connectDialog
        Dialog {
            objectName: "connectDialog"
            anchors.centerIn: parent
            modal: true
            title: "Connect Spotify to add songs to your playlists."
            footer: DialogButtonBox {
                Button {
                    text: "Connect Spotify"
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    onClicked: { button.shown.close(); listState.connectSpotify(); }
                }
                Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            }
        }
    }

    Component {
        id: signInDialog
        Dialog {
            id: signIn
            objectName: "signInDialog"
            anchors.centerIn: parent
            modal: true
            padding: 0
            background: null
            Loader {
                active: signIn.visible && button.auth !== null
                sourceComponent: SignInView {
                    auth: button.auth
                    message: "Sign in to add songs to your Spotify playlists."
                }
            }
        }
    }
}
