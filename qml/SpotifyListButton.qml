import QtQuick
import QtQuick.Controls.Basic

// The row under a card that says whether the song is in the user's Spotify playlists and adds or
// removes it. It shows `row`, the list state's presentation (kind "add", "working", "inList",
// "failed", with its label, symbol and accessibility label), and asks for the operations through
// its signals; the card passes them to the Spotify list model.
Item {
    id: button
    property string kind: "add"
    property string label: "Add to list"
    property string symbol: "text.badge.plus"
    property string accessibilityLabel: label
    // "startAdd", "confirmRemoval", "retryAdd", "retryRemove" or "none".
    property string action: "startAdd"
    property var playlists: []   // [{ id, name }] of the playlists with a Spotify identifier

    signal addTapped()
    signal addTo(string playlistID)
    signal removeConfirmed()
    signal retryAdd()

    implicitHeight: kind === "working" ? 22 : content.implicitHeight
    implicitWidth: content.implicitWidth + 80

    Item {
        id: content
        x: 80   // under the card's text column: 68 of artwork and a 12-point gap
        width: button.width - 80
        implicitHeight: Math.max(actionButton.implicitHeight, inListRow.implicitHeight, 22)
        implicitWidth: actionButton.implicitWidth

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
            Accessible.name: button.accessibilityLabel
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: button.symbol
                    size: 14
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.label
                    font: Theme.subheadline
                    color: button.kind === "add" ? Theme.accent : Theme.secondary
                }
            }
            opacity: down ? 0.6 : 1
            onClicked: {
                if (button.action === "retryAdd")
                    button.retryAdd();
                else if (button.action === "retryRemove")
                    button.removeConfirmed();
                else
                    button.addTapped();
            }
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
                    text: button.label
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
        objectName: "removeDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: button.label
        Label { text: "This takes it out of all your playlists on Spotify." }
        footer: DialogButtonBox {
            Button {
                text: "Remove from my Spotify list"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { removeDialog.close(); button.removeConfirmed(); }
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    // Opened by the card once a fresh load says the account is connected.
    function pickPlaylist() { playlistDialog.open(); }

    Dialog {
        id: playlistDialog
        objectName: "playlistDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Add to which playlist?"
        standardButtons: Dialog.Cancel
        Column {
            spacing: 4
            Repeater {
                model: button.playlists
                Button {
                    required property var modelData
                    text: modelData.name
                    onClicked: { playlistDialog.close(); button.addTo(modelData.id); }
                }
            }
        }
    }
}
