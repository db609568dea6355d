import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The mini player: the source player's file when one is loaded, else the preview player's song,
// else nothing (no bar and no space). `player` is the preview player, `source` the source player;
// both may be absent.
Item {
    id: mini

    property QtObject player: null
    property QtObject source: null

    readonly property bool sourceLoaded: source !== null && source.hasPlayer === true
    readonly property bool previewLoaded: player !== null && player.hasTrack === true
    readonly property string shown: MiniPlayerRules.shownPlayer(sourceLoaded, previewLoaded)

    implicitHeight: shown === "" ? 0 : holder.implicitHeight
    height: implicitHeight
    clip: false

    Item {
        id: holder
        width: mini.width
        implicitHeight: loader.item ? loader.item.implicitHeight : 0
        // In from and out to the bottom edge, with a fade.
        opacity: mini.shown === "" ? 0 : 1
        y: mini.shown === "" ? implicitHeight : 0
        Behavior on opacity { NumberAnimation { duration: Motion.fade } }
        Behavior on y { NumberAnimation { duration: Motion.duration(0.25); easing.type: Easing.OutCubic } }

        Loader {
            id: loader
            width: parent.width
            sourceComponent: mini.shown === "source" ? sourceBar : mini.shown === "preview" ? previewBar : null
        }
    }

    Component {
        id: sourceBar
        MiniPlayerBar {
            objectName: "sourceBar"
            width: loader.width
            title: mini.source.name
            subtitle: MiniPlayerRules.sourceSubtitle(mini.source.subtitle ? mini.source.subtitle : undefined,
                                                     mini.source.hasVideo)
            isPlaying: mini.source.isPlaying
            isLoading: false
            spins: !mini.source.hasVideo
            onToggle: mini.source.toggle()
            onClose: mini.source.close()
            leading: {
                switch (MiniPlayerRules.sourceLeading(mini.source.hasVideo, LinkOpener.imageSource(String(mini.source.artworkURL)))) {
                case "video": return videoPicture;
                case "waveform": return waveformPicture;
                default: return sourceArtwork;
                }
            }
            status: Component {
                PlaybackScrubber {
                    objectName: "sourceScrubber"
                    width: loader.width > 0 ? parent.width : 0
                    progress: mini.source.progress
                    isEnabled: true
                    onSeek: seconds => mini.source.seek(seconds)
                }
            }
        }
    }

    Component {
        id: videoPicture
        PlayerLayerView {
            objectName: "videoPicture"
            width: 40
            height: 40
            player: mini.source
        }
    }
    Component {
        id: waveformPicture
        Rectangle {
            objectName: "waveformPicture"
            width: 40
            height: 40
            radius: 20
            color: Theme.opacity(Theme.secondary, 0.18 * Theme.secondary.a)
            Symbol {
                anchors.centerIn: parent
                name: "waveform"
                size: Theme.body.pixelSize
                color: Theme.secondary
            }
        }
    }
    Component {
        id: sourceArtwork
        ArtworkView {
            url: String(mini.source.artworkURL)
            size: 40
            radius: 20
        }
    }

    Component {
        id: previewBar
        MiniPlayerBar {
            objectName: "previewBar"
            width: loader.width
            title: mini.player.trackTitle
            subtitle: MiniPlayerRules.previewSubtitle(mini.player.trackArtist, mini.player.isRemote)
            isPlaying: mini.player.isPlaying
            isLoading: mini.player.isLoading
            spins: true
            onToggle: MiniPlayerActions.primaryAction(mini.player)
            onClose: mini.player.close()
            leading: Component {
                ArtworkView {
                    url: String(mini.player.trackArtworkURL)
                    size: 40
                    radius: 20
                }
            }
            status: Component {
                Column {
                    id: trackStatus
                    objectName: "trackStatus"
                    width: parent ? parent.width : 0
                    spacing: 6
                    readonly property string kind: MiniPlayerRules.trackStatus(mini.player.isLoading, mini.player.notice,
                                                                               mini.player.isRemote, mini.player.hasNoPreview)
                    BusyIndicator {
                        objectName: "loadingIndicator"
                        visible: trackStatus.kind === "loading"
                        running: visible
                        height: visible ? 14 : 0
                        width: 14
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Text {
                        objectName: "noticeText"
                        visible: trackStatus.kind === "notice"
                        width: parent.width
                        text: mini.player.notice
                        textFormat: Text.PlainText
                        font: Theme.caption2
                        color: Theme.secondary
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "noPreviewText"
                        visible: trackStatus.kind === "noPreview"
                        width: parent.width
                        text: qsTr("No free preview for this track. Use the Apple Music or Spotify icon on its line.")
                        font: Theme.caption2
                        color: Theme.secondary
                        wrapMode: Text.WordWrap
                    }
                    PlaybackScrubber {
                        objectName: "previewScrubber"
                        visible: (trackStatus.kind === "notice" || trackStatus.kind === "scrubber") && !mini.player.hasNoPreview
                        width: parent.width
                        progress: mini.player.progress
                        isEnabled: mini.player.isReady
                        onSeek: seconds => mini.player.seek(seconds)
                    }
                }
            }
        }
    }
}
