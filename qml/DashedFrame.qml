import QtQuick
import QtQuick.Shapes

// A rounded rectangle stroked inside its border with a dashed line: 3 points wide, 14 drawn and
// 10 open, butt caps and miter joins.
Shape {
    id: frame
    property real radius: 28
    property color colour: "black"
    readonly property real inset: 1.5

    ShapePath {
        strokeColor: frame.colour
        strokeWidth: 3
        fillColor: "transparent"
        strokeStyle: ShapePath.DashLine
        dashPattern: [14 / 3, 10 / 3]
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        dashOffset: 0
        startX: frame.inset + Math.max(0, frame.radius - frame.inset); startY: frame.inset
        PathLine { x: frame.width - frame.inset - Math.max(0, frame.radius - frame.inset); y: frame.inset }
        PathArc { x: frame.width - frame.inset; y: frame.inset + Math.max(0, frame.radius - frame.inset); radiusX: Math.max(0, frame.radius - frame.inset); radiusY: radiusX }
        PathLine { x: frame.width - frame.inset; y: frame.height - frame.inset - Math.max(0, frame.radius - frame.inset) }
        PathArc { x: frame.width - frame.inset - Math.max(0, frame.radius - frame.inset); y: frame.height - frame.inset; radiusX: Math.max(0, frame.radius - frame.inset); radiusY: radiusX }
        PathLine { x: frame.inset + Math.max(0, frame.radius - frame.inset); y: frame.height - frame.inset }
        PathArc { x: frame.inset; y: frame.height - frame.inset - Math.max(0, frame.radius - frame.inset); radiusX: Math.max(0, frame.radius - frame.inset); radiusY: radiusX }
        PathLine { x: frame.inset; y: frame.inset + Math.max(0, frame.radius - frame.inset) }
        PathArc { x: frame.inset + Math.max(0, frame.radius - frame.inset); y: frame.inset; radiusX: Math.max(0, frame.radius - frame.inset); radiusY: radiusX }
    }
}
