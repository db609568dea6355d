import QtQuick
import QtQuick.Shapes

// A radial gradient from `colour` at 20 points from (centerX, centerY) to clear at `endRadius`.
Shape {
    id: glow
    property real centerX: 0
    property real centerY: 0
    property color colour: "white"
    property real endRadius: 600

    ShapePath {
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.centerX
            centerY: glow.centerY
            centerRadius: glow.endRadius
            focalX: glow.centerX
            focalY: glow.centerY
            focalRadius: 20
            GradientStop { position: 0; color: glow.colour }
            GradientStop { position: 1; color: "transparent" }
        }
        startX: 0; startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}
