import QtQuick
import QtQuick.Controls.Basic

// The card of one song: a play button over the cover art and the texts (title, artist, the
// confidence row, the detail line), the store-link marks, and, with a Spotify list model, the
// list row. The card of the preview player's song is outlined in the accent colour and its button
// shows that player's state.
//
// `cards` is the card list model and `row` the song's row in it; the other values are that row's
// roles. `player` is the window's preview player (may be null).
GlassCard {
    id: card
    required property QtObject cards
    required property int row
    required property string key
    required property string title
    required property string artist
    required property url artworkURL
    property bool hasChance: true
    required property real barValue
    required property string chanceText
    required property string detail
    required property bool hasAppleMusic
    required property bool hasSpotify
    property QtObject player: null
    property QtObject list: null
    property QtObject auth: null

    readonly property bool isCurrent: player !== null && player.trackKey !== undefined
                                      && player.trackKey === key
    readonly property bool isLoading: isCurrent && !!player.isLoading
    readonly property bool isPlaying: isCurrent && !!player.isPlaying

    radius: 22
    implicitWidth: 460
    implicitHeight: column.implicitHeight + 20

    Column {
        id: column
        x: 10
        y: 10
        width: card.width - 20
        spacing: 8

        Row {
            width: parent.width
            spacing: 8

            AbstractButton {
                id: playButton
                objectName: "playButton"
                width: parent.width - links.width - 8
                height: Math.max(68, texts.implicitHeight)
                hoverEnabled: true
                Accessible.name: card.title
                onClicked: card.cards.play(card.row, card.player)

                contentItem: Item {
                    Item {
                        id: art
                        width: 68
                        height: 68
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            gradient: Gradient {
                                GradientStop { position: 0; color: Qt.rgba(0.35, 0.4, 0.9, 0.9) }
                                GradientStop { position: 1; color: Qt.rgba(0.7, 0.3, 0.8, 0.9) }
                            }
                        }
                        Image {
                            id: cover
                            anchors.fill: parent
                            source: card.artworkURL
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            visible: status === Image.Ready
                        }
                        Rectangle {
                            objectName: "scrim"
                            anchors.centerIn: parent
                            width: 34
                            height: 34
                            radius: 17
                            color: Qt.rgba(0, 0, 0, card.isCurrent ? 0.45 : 0.28)
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            visible: card.isLoading
                            running: visible
                        }
                        Symbol {
                            objectName: "playGlyph"
                            anchors.centerIn: parent
                            visible: !card.isLoading
                            name: card.isPlaying ? "pause.fill" : "play.fill"
                            size: 14
                            color: "white"
                        }
                    }
                    Column {
                        id: texts
                        x: 80
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 80
                        spacing: 4
                        Text {
                            objectName: "cardTitle"
                            width: parent.width
                            text: card.title
                            textFormat: Text.PlainText
                            font: Theme.headline
                            color: Theme.primary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: card.artist
                            textFormat: Text.PlainText
                            font: Theme.subheadline
                            color: Theme.secondary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        Row {
                            visible: card.hasChance
                            width: parent.width
                            spacing: 8
                            ProgressBar {
                                id: chanceBar
                                objectName: "chanceBar"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - chanceLabel.implicitWidth - 8
                                from: 0
                                to: 1
                                value: card.barValue
                                background: Rectangle {
                                    implicitHeight: 4
                                    radius: 2
                                    color: Theme.quaternary
                                }
                                contentItem: Item {
                                    implicitHeight: 4
                                    Rectangle {
                                        width: chanceBar.visualPosition * parent.width
                                        height: parent.height
                                        radius: 2
                                        color: card.isCurrent ? Theme.accent : Theme.secondary
                                    }
                                }
                            }
                            Text {
                                id: chanceLabel
                                objectName: "chanceText"
                                text: card.chanceText
                                font: Theme.font("subheadline", Font.DemiBold)
                                color: Theme.primary
                            }
                        }
                        Text {
                            objectName: "cardDetail"
                            width: parent.width
                            text: card.detail
                            textFormat: Text.PlainText
                            font: Theme.caption2
                            color: Theme.tertiary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            StoreLinkButtons {
                id: links
                anchors.verticalCenter: playButton.verticalCenter
                cards: card.cards
                row: card.row
                hasAppleMusic: card.hasAppleMusic
                hasSpotify: card.hasSpotify
            }
        }

        Loader {
            objectName: "listRow"
            active: card.list !== null
            visible: active
            width: parent.width
            sourceComponent: SpotifyListButton {
                width: column.width
                list: card.list
                auth: card.auth
                cards: card.cards
                row: card.row
            }
        }
    }

    Rectangle {
        objectName: "currentOutline"
        anchors.fill: parent
        radius: 22
        color: "transparent"
        border.width: 1.5
        border.color: Theme.accent
        opacity: card.isCurrent ? 0.7 : 0
        Behavior on opacity { SpringNumberAnimation { response: 0.2 } }
    }
}
