import QtQuick
import Qt5Compat.GraphicalEffects

// A light band that sweeps across `source` every 1.3 s, shown only where the source is drawn.
// Put it over the shape it shimmers (same size) and hide nothing: the source stays visible. The
// source must not be an ancestor of the shimmer: its picture would then hold the mask that samples
// it, which the renderer refuses (a warning every frame) and the band never shows.
Item {
    id: shimmer
    required property Item source
    property real phase: -1

    Item {
        id: band
        anchors.fill: parent
        visible: false
        LinearGradient {
            width: shimmer.width * 0.6
            height: shimmer.height
            x: shimmer.phase * shimmer.width * 1.6
            start: Qt.point(0, 0)
            end: Qt.point(width, 0)
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.5) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
    OpacityMask {
        anchors.fill: parent
        source: band
        maskSource: shimmer.source
    }
    NumberAnimation on phase {
        from: -1
        to: 1
        duration: 1300
        loops: Animation.Infinite
        running: !Motion.reduced && shimmer.visible
    }
}
