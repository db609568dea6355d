import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// One row of the library list: the cover art as the play button with a disc showing whether this
// track is the one a player holds and plays, then title, artist and the owned or wishlist chip.
// A click on the cover plays (the library model decides how); a click elsewhere opens the sheet.
GlassCard {
    id: row

    required property string trackId
    required property string title
    required property string artist
    required property string artworkSource
    required property string status
    required property bool isOwned
    required property string chipText
    required property string songKey
    // Filled in by the list from the players.
    property bool isCurrent: false
    property bool isPlaying: false

    signal playRequested()
    signal openRequested()
    signal contextRequested(real x, real y)

    radius: 18
    implicitHeight: content.implicitHeight + 16

    Row {
        id: content
        x: 12
        y: 8
        width: row.width - 24
        spacing: 12

        Item {
            id: playButton
            objectName: "playButton"
            width: 48
            height: 48
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: TrackRowRules.playAccessibilityLabel(row.title)

            ArtworkView {
                url: row.artworkSource
                size: 48
                radius: 8
            }
            Rectangle {
                objectName: "disc"
                anchors.centerIn: parent
                width: discSymbol.size + 16
                height: width
                radius: width / 2
                color: Qt.rgba(0, 0, 0, TrackRowRules.discOpacity(row.isCurrent))
                Symbol {
                    id: discSymbol
                    objectName: "discSymbol"
                    anchors.centerIn: parent
                    name: TrackRowRules.discSymbol(row.isPlaying)
                    size: Theme.callout.pixelSize
                    color: "white"
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.playRequested()
            }
        }

        Item {
            id: openButton
            objectName: "openButton"
            width: content.width - playButton.width - content.spacing
            height: Math.max(texts.implicitHeight, chip.height, 48)
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: 10
                color: openArea.pressed ? Theme.pressedFill : openArea.containsMouse ? Theme.hoverFill : "transparent"
            }
            Column {
                id: texts
                anchors.left: parent.left
                anchors.right: chip.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "titleText"
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "artistText"
                    width: parent.width
                    text: row.artist
                    textFormat: Text.PlainText
                    font: Theme.subheadline
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Rectangle {
                id: chip
                objectName: "chip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 6
                radius: height / 2
                color: row.isOwned ? Theme.opacity(Theme.green, 0.2) : Theme.opacity(Theme.gray, 0.2)
                Text {
                    id: chipText
                    objectName: "chipText"
                    anchors.centerIn: parent
                    text: row.chipText
                    font: Theme.font("caption", Font.Medium)
                    color: row.isOwned ? Theme.green : Theme.secondary
                }
            }
            MouseArea {
                id: openArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton) {
                        const at = mapToItem(row, mouse.x, mouse.y);
                        row.contextRequested(at.x, at.y);
                    } else {
                        row.openRequested();
                    }
                }
            }
        }
    }
}
