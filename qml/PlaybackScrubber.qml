import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The players' position slider between its two clock labels. Dragging moves only the thumb and the
// elapsed label; the release seeks once, and the requested position stays on screen for up to 2 s
// while the player still reports one far from it. A move by keyboard or accessibility seeks at
// once (there is no release to wait for).
Row {
    id: scrubber

    // currentTime and duration, in seconds.
    property QtObject progress: null
    property bool isEnabled: true
    signal seek(real seconds)

    property bool scrubbing: false
    property real scrubTime: 0
    property real heldTarget: 0
    property real heldSince: -1
    property real now: Date.now()

    readonly property real currentTime: progress ? progress.currentTime : 0
    readonly property real duration: progress ? progress.duration : 0
    readonly property real time: PlaybackScrubberRules.shownTime(scrubbing, scrubTime, currentTime,
                                                                  heldTarget, heldSince, now)

    spacing: 8

    function hold(target) {
        heldTarget = target;
        heldSince = Date.now();
        now = heldSince;
        scrubber.seek(target);
    }

    // Keeps `now` moving while a held target may still be shown.
    Timer {
        interval: 100
        repeat: true
        running: scrubber.heldSince >= 0 && scrubber.now - scrubber.heldSince < 2100
        onTriggered: scrubber.now = Date.now()
    }

    Text {
        id: elapsed
        objectName: "elapsedLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: PlaybackScrubberRules.clock(scrubber.time)
        font: Theme.caption2
        color: Theme.secondary
    }

    Slider {
        id: slider
        objectName: "slider"
        anchors.verticalCenter: parent.verticalCenter
        width: scrubber.width - elapsed.width - length.width - 2 * scrubber.spacing
        from: 0
        to: PlaybackScrubberRules.upperBound(scrubber.duration)
        value: scrubber.time
        enabled: PlaybackScrubberRules.sliderEnabled(scrubber.isEnabled, scrubber.duration)
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Position"

        onPressedChanged: {
            if (pressed) {
                scrubber.scrubTime = value;
                scrubber.scrubbing = true;
            } else {
                scrubber.scrubbing = false;
                scrubber.hold(scrubber.scrubTime);
            }
        }
        onMoved: {
            scrubber.scrubTime = value;
            if (!pressed)
                scrubber.hold(value);
        }

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.tertiary
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: slider.enabled ? Theme.accent : Theme.secondary
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 12
            height: 12
            radius: 6
            visible: slider.enabled
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.25)
        }
    }

    Text {
        id: length
        objectName: "lengthLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: PlaybackScrubberRules.clock(PlaybackScrubberRules.length(scrubber.duration))
        font: Theme.caption2
        color: Theme.secondary
    }
}
