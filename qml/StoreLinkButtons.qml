import QtQuick
import QtQuick.Controls.Basic

// The Apple Music and Spotify mark buttons of one song, one above the other. `cards` is the card
// list model and `row` the song's row in it: the model opens only links of the allowed schemes.
Column {
    id: links
    required property QtObject cards
    required property int row
    property bool hasAppleMusic: false
    property bool hasSpotify: false
    spacing: 8

    component MarkButton: AbstractButton {
        id: button
        property string label
        property Component mark
        hoverEnabled: true
        implicitWidth: 30
        implicitHeight: 30
        Accessible.name: label
        ToolTip.visible: hovered
        ToolTip.text: label
        ToolTip.delay: 600
        contentItem: Loader { sourceComponent: button.mark }
        opacity: down ? 0.7 : 1
    }

    MarkButton {
        objectName: "appleMusicButton"
        visible: links.hasAppleMusic
        label: "Open in Apple Music"
        mark: Component { AppleMusicMark { size: 30 } }
        onClicked: links.cards.openAppleMusic(links.row)
    }
    MarkButton {
        objectName: "spotifyButton"
        visible: links.hasSpotify
        label: "Open in Spotify"
        mark: Component { SpotifyMark { size: 30 } }
        onClicked: links.cards.openSpotify(links.row)
    }
}
