import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// One identification attempt as a card: where the audio came from, its title and time, a status
// chip, what it found (cards of a match, a failure, the placeholder of a file being read), the
// recording bar when its file exists, and the deep-search line.
//
// Give either `row` (an attempt row model, as the listen tab does) or `attempt` (the history
// list's attempt value). `preview`, `source` and `list` are the window's players and Spotify list.
GlassCard {
    id: card
    property var attempt
    property AttemptRowModel row: ownRow
    property QtObject view: null
    property QtObject preview: null
    property QtObject source: null
    property QtObject list: null
    // Kept for the history list, which still hands in its own texts.
    property string title
    property string detail
    property string symbol

    AttemptRowModel {
        id: ownRow
        attemptValue: card.attempt
    }

    radius: 24
    implicitWidth: 560
    implicitHeight: column.implicitHeight + 28

    readonly property color chipColor: row.chipColor === "green" ? Theme.green
                                     : row.chipColor === "red" ? Theme.red : Theme.secondary

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        Row {
            id: header
            width: parent.width
            spacing: 10
            Item {
                width: 22
                height: titles.height
                Symbol {
                    anchors.centerIn: parent
                    name: card.row.sourceSymbol
                    size: 16
                    color: Theme.secondary
                }
            }
            Column {
                id: titles
                width: header.width - chip.width - 60
                spacing: 1
                Text {
                    objectName: "attemptTitle"
                    width: parent.width
                    text: card.row.title
                    textFormat: Text.PlainText
                    font: Theme.font("subheadline", Font.DemiBold)
                    color: Theme.primary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    objectName: "attemptSubtitle"
                    width: parent.width
                    text: card.row.subtitle
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideRight
                }
            }
            Item { width: 8; height: 1 }
            Rectangle {
                id: chip
                objectName: "statusChip"
                anchors.verticalCenter: titles.verticalCenter
                width: chipText.implicitWidth + 18
                height: chipText.implicitHeight + 6
                radius: height / 2
                color: Theme.opacity(card.chipColor, 0.18 * card.chipColor.a)
                Text {
                    id: chipText
                    objectName: "chipText"
                    anchors.centerIn: parent
                    text: card.row.chipText
                    font: Theme.font("caption", Font.DemiBold)
                    color: card.chipColor
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.primary
            opacity: 0.4 * 0.15
        }

        CardList {
            objectName: "attemptCards"
            visible: card.row.contentKind === "cards"
            width: parent.width
            cards: card.row.cards
            player: card.preview
            spotifyList: card.list
            auth: card.view ? card.view.auth : null
        }
        Text {
            objectName: "contentText"
            visible: card.row.contentKind === "failure" || card.row.contentKind === "listening"
                     || card.row.contentKind === "noMatch"
            width: parent.width
            text: card.row.contentText
            textFormat: Text.PlainText
            font: card.row.contentKind === "listening" ? Theme.subheadline : Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        FilePlaceholder {
            objectName: "filePlaceholder"
            visible: card.row.contentKind === "placeholder"
            width: parent.width
            name: card.row.placeholderName
            statusText: card.row.statusText
            statusProgress: card.row.statusProgress
            statusRunning: card.row.statusRunning
        }
        RecordingBar {
            objectName: "recordingBar"
            visible: card.row.mediaURL.toString() !== ""
            width: parent.width
            row: card.row
            source: card.source
            preview: card.preview
        }
        DeepSearchStatusLine {
            objectName: "deepSearchLine"
            visible: card.row.showsDeepSearchLine
            width: parent.width
            text: card.row.statusText
            progress: card.row.statusProgress
            isRunning: card.row.statusRunning
            tint: Theme.orange
        }
    }
}
