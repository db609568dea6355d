import QtQuick
import QtQuick.Controls.Basic

// The text of a deep search or file identification with its progress bar while it runs:
// determinate when a fraction is known (`progress` 0…1), else indeterminate.
Column {
    id: line
    property string text
    property real progress: -1
    property bool isRunning: false
    property color tint: Theme.secondary
    spacing: 6

    Text {
        objectName: "statusText"
        width: parent.width
        text: line.text
        textFormat: Text.PlainText
        font: Theme.caption
        color: line.tint
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
    }
    ProgressBar {
        objectName: "statusBar"
        visible: line.isRunning
        width: parent.width
        from: 0
        to: 1
        indeterminate: line.progress < 0
        value: Math.max(0, line.progress)
        Behavior on value { NumberAnimation { duration: Motion.duration(0.4); easing.type: Easing.OutQuad } }
        background: Rectangle {
            implicitHeight: 4
            radius: 2
            color: Theme.quaternary
        }
        contentItem: Item {
            id: track
            implicitHeight: 4
            clip: true
            Rectangle {
                objectName: "statusFill"
                height: parent.height
                radius: 2
                color: line.tint
                width: line.progress < 0 ? track.width * 0.3 : track.width * Math.min(1, Math.max(0, line.progress))
                x: line.progress < 0 ? sweep.position * (track.width * 1.3) - track.width * 0.3 : 0
            }
            QtObject {
                id: sweep
                property real position: 0
                property NumberAnimation running: NumberAnimation {
                    target: sweep
                    property: "position"
                    from: 0
                    to: 1
                    duration: 1200
                    loops: Animation.Infinite
                    running: line.isRunning && line.progress < 0 && !Motion.reduced && line.visible
                }
            }
        }
    }
}
