import QtQuick

// The track cards of a card list model, one under the other, 8 points apart. Cards that enter or
// leave fade and slide from the top; cards that move glide to their new place.
ListView {
    id: cardList
    required property QtObject cards
    property QtObject player: null
    property QtObject spotifyList: null
    property QtObject auth: null
    // The list model resolves the shown songs' list states when its keys change.
    Binding {
        target: cardList.cards
        property: "spotifyList"
        value: cardList.spotifyList
    }

    model: cards
    spacing: 8
    interactive: false
    implicitHeight: contentHeight
    height: contentHeight

    delegate: TrackCard {
        required property int index
        width: ListView.view.width
        cards: cardList.cards
        row: index
        player: cardList.player
        list: cardList.spotifyList
        auth: cardList.auth
    }

    add: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.duration(0.35) }
            NumberAnimation { property: "y"; from: -20; duration: Motion.duration(0.35); easing.type: Easing.OutCubic }
        }
    }
    remove: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: Motion.duration(0.35) }
    }
    displaced: Transition {
        NumberAnimation { property: "y"; duration: Motion.duration(0.35); easing.type: Easing.OutCubic }
    }
    move: Transition {
        NumberAnimation { property: "y"; duration: Motion.duration(0.35); easing.type: Easing.OutCubic }
    }
}
