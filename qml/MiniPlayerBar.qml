import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The floating glass bar of the mini player: the leading picture (turning once every 4 s while it
// plays and may spin), title and subtitle, the play and pause button, and under them the status
// line. Swiping it down or sideways far enough closes the player; "Close player" in its context
// menu does the same.
Item {
    id: bar

    property string title
    property string subtitle
    property bool isPlaying: false
    property bool isLoading: false
    property bool spins: true
    property Component leading: null
    property Component status: null
    signal toggle()
    signal close()

    readonly property bool spinning: isPlaying && spins
    property point drag: Qt.point(0, 0)

    implicitHeight: card.height + 6

    GlassCard {
        id: card
        objectName: "miniPlayerCard"
        radius: 26
        width: ScreenLayout.readableWidth(bar.width - 24, 520)
        height: stack.implicitHeight + 20
        x: (bar.width - width) / 2 + bar.drag.x
        y: bar.drag.y
        opacity: MiniPlayerRules.dragOpacity(bar.drag.x, bar.drag.y)

        Column {
            id: stack
            x: 10
            y: 10
            width: card.width - 20
            spacing: 6

            Row {
                id: line
                width: parent.width
                spacing: 10

                Item {
                    id: leadingHolder
                    objectName: "leading"
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter

                    Loader {
                        anchors.fill: parent
                        sourceComponent: bar.leading
                    }

                    // One full turn every 4 s while spinning; back to rest with the default
                    // animation when it stops.
                    RotationAnimator on rotation {
                        id: spin
                        from: 0
                        to: 360
                        duration: 4000
                        loops: Animation.Infinite
                        running: bar.spinning && !Motion.reduced
                    }
                    Connections {
                        target: bar
                        function onSpinningChanged() {
                            if (!bar.spinning)
                                backToRest.start();
                        }
                    }
                    RotationAnimator {
                        id: backToRest
                        target: leadingHolder
                        to: 0
                        duration: Motion.duration(0.35)
                        direction: RotationAnimator.Shortest
                    }
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: line.width - 40 - playButton.width - 2 * line.spacing - 4
                    spacing: 1
                    Text {
                        objectName: "barTitle"
                        width: parent.width
                        text: bar.title
                        textFormat: Text.PlainText
                        font: Theme.font("subheadline", Font.DemiBold)
                        color: Theme.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "barSubtitle"
                        width: parent.width
                        text: bar.subtitle
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Button {
                    id: playButton
                    objectName: "playPauseButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    padding: 0
                    enabled: !bar.isLoading
                    Accessible.name: MiniPlayerRules.playAccessibilityLabel(bar.isPlaying)
                    onClicked: bar.toggle()
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: MiniPlayerRules.playSymbol(bar.isPlaying)
                            size: Math.round(Theme.body.pixelSize * 0.9)
                            color: "white"
                        }
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: playButton.down ? Qt.darker(Theme.accent, 1.25) : Theme.accent
                        opacity: playButton.enabled ? 1 : 0.5
                    }
                }
            }

            Loader {
                objectName: "status"
                width: parent.width
                sourceComponent: bar.status
            }
        }

        DragHandler {
            id: swipe
            target: null
            dragThreshold: 12
            onTranslationChanged: {
                if (active)
                    bar.drag = MiniPlayerRules.dragOffset(translation.x, translation.y);
            }
            onActiveChanged: {
                if (active)
                    return;
                if (MiniPlayerRules.dragCloses(translation.x, translation.y)) {
                    dismiss.to = MiniPlayerRules.dismissOffset(translation.x, translation.y);
                    dismiss.restart();
                    bar.close();
                } else {
                    snapBack.restart();
                }
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: contextMenu.popup()
        }
        Menu {
            id: contextMenu
            MenuItem {
                text: "Close player"
                onTriggered: bar.close()
            }
        }
    }

    PropertyAnimation {
        id: snapBack
        target: bar
        property: "drag"
        to: Qt.point(0, 0)
        duration: Motion.springDuration(0.25)
        easing.type: Motion.springEasing(1)
    }
    PropertyAnimation {
        id: dismiss
        target: bar
        property: "drag"
        duration: Motion.springDuration(0.2)
        easing.type: Motion.springEasing(1)
    }
}
