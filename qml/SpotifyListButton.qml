import QtQuick
import QtQuick.Controls.Basic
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
        id: state
        list: button.list
        auth: button.auth
        cards: button.cards
        row: button.row
        onSignInRequested: signInDialog.open()
        onPlaylistPickRequested: playlistDialog.open()
        onConnectOffered: connectDialog.open()
    }
    readonly property string kind: state.kind

    Connections {
        target: button.auth
        ignoreUnknownSignals: true
        // Signing in closes the sheet; the user adds again.
        function onIsSignedInChanged() {
            if (button.auth.isSignedIn)
                signInDialog.close();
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
            Accessible.name: state.accessibilityLabel
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: state.symbol
                    size: 14
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: state.label
                    font: Theme.subheadline
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
            }
            opacity: down ? 0.6 : 1
            onClicked: button.kind === "failed" ? state.retry() : state.addTapped()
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
                    text: state.label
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
                onClicked: removeDialog.open()
            }
        }
    }

    Dialog {
        id: removeDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: state.label
        Label { text: "This takes it out of all your playlists on Spotify." }
        footer: DialogButtonBox {
            Button {
                text: "Remove from my Spotify list"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { removeDialog.close(); state.remove(); }
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    Dialog {
        id: playlistDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Add to which playlist?"
        standardButtons: Dialog.Cancel
        Column {
            spacing: 4
            Repeater {
                model: state.playlists
                Button {
                    required property var modelData
                    text: modelData.name
                    onClicked: { playlistDialog.close(); state.addTo(modelData.id); }
                }
            }
        }
    }

    Dialog {
        id: connectDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Connect Spotify to add songs to your playlists."
        footer: DialogButtonBox {
            Button {
                text: "Connect Spotify"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: { connectDialog.close(); state.connectSpotify(); }
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    Dialog {
        id: signInDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
        Loader {
            active: signInDialog.visible && button.auth !== null
            sourceComponent: SignInView {
                auth: button.auth
                message: "Sign in to add songs to your Spotify playlists."
            }
        }
    }
}
