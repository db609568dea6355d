import QtQuick
import QtQuick.Shapes

// The window background: the window colour lit by a faint blue glow from the top-left corner
// (reaching 460 px) and a faint purple glow from the bottom-right corner (reaching 520 px). The
// radii are absolute: a large window shows the plain window colour in its middle.
Rectangle {
    id: background
    color: Theme.windowBackground

    component Glow: Shape {
        id: glow
        property real cx: 0
        property real cy: 0
        property real reach: 460
        property color tint: "blue"
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.cx
                centerY: glow.cy
                centerRadius: glow.reach
                focalX: glow.cx
                focalY: glow.cy
                focalRadius: 10
                GradientStop { position: 0; color: glow.tint }
                GradientStop { position: 1; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: glow.width; y: 0 }
            PathLine { x: glow.width; y: glow.height }
            PathLine { x: 0; y: glow.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Glow {
        objectName: "blueGlow"
        cx: 0
        cy: 0
        reach: 460
        tint: Theme.opacity(Theme.blue, 0.3)
    }
    Glow {
        objectName: "purpleGlow"
        cx: background.width
        cy: background.height
        reach: 520
        tint: Theme.opacity(Theme.purple, 0.24)
    }
}
