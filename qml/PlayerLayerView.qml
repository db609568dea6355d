import QtQuick
import QtMultimedia
import Qt5Compat.GraphicalEffects

// The moving picture of the source player's video in the mini player's circle: aspect-filled on
// black, never letterboxed. It hands its video sink to the player while it exists.
Item {
    id: picture

    property QtObject player: null

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: "black"
    }
    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: output
        maskSource: circle
    }

    function attach() {
        if (player && player.videoSink !== undefined)
            player.videoSink = output.videoSink;
    }
    onPlayerChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: {
        if (player && player.videoSink === output.videoSink)
            player.videoSink = null;
    }
}
