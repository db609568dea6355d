import QtQuick

// A placeholder row of the library list while it loads: grey shapes where the cover art, the two
// text lines and the chip stand, with one shimmer band sweeping across the whole card.
GlassCard {
    id: skeleton

    radius: 18
    implicitHeight: 64
    clip: true
    Accessible.ignored: true

    readonly property color shade: Theme.secondary

    Row {
        x: 12
        y: 8
        width: skeleton.width - 24
        height: 48
        spacing: 12

        Rectangle {
            width: 48
            height: 48
            radius: 8
            color: Theme.opacity(skeleton.shade, 0.2 * skeleton.shade.a)
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                width: 180
                height: 11
                radius: 5.5
                color: Theme.opacity(skeleton.shade, 0.2 * skeleton.shade.a)
            }
            Rectangle {
                width: 110
                height: 9
                radius: 4.5
                color: Theme.opacity(skeleton.shade, 0.15 * skeleton.shade.a)
            }
        }
    }
    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 62
        height: 20
        radius: 10
        color: Theme.opacity(skeleton.shade, 0.15 * skeleton.shade.a)
    }

    // The shimmer: a soft light band that crosses the card every 1.4 s.
    Rectangle {
        id: band
        objectName: "shimmer"
        width: skeleton.width * 0.4
        height: skeleton.height
        visible: !Motion.reduced
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, Theme.dark ? 0.08 : 0.35) }
            GradientStop { position: 1; color: "transparent" }
        }
        NumberAnimation on x {
            from: -band.width
            to: skeleton.width
            duration: 1400
            loops: Animation.Infinite
            running: band.visible
        }
    }
}
