import QtQuick
import Murvane.Screens

// The square mark of the Spotify button: a round green badge with three black arcs, drawn from
// shapes (no logo file). The arcs come from SpotifyMarkGeometry and scale with `size`.
Item {
    id: mark
    property real size: 30
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "badge"
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.12, 0.84, 0.38, 1)
        antialiasing: true
    }
    Canvas {
        objectName: "arcs"
        anchors.fill: parent
        renderStrategy: Canvas.Immediate
        readonly property var arcs: SpotifyMarkGeometry.arcList(mark.size)
        onArcsChanged: requestPaint()
        onPaint: {
            const context = getContext("2d");
            context.reset();
            context.strokeStyle = Qt.rgba(0, 0, 0, 0.85);
            context.lineCap = "round";
            context.lineJoin = "miter";
            context.miterLimit = 10;
            for (const arc of arcs) {
                context.lineWidth = arc.lineWidth;
                context.beginPath();
                context.moveTo(arc.startX, arc.startY);
                context.quadraticCurveTo(arc.controlX, arc.controlY, arc.endX, arc.endY);
                context.stroke();
            }
        }
    }
}
