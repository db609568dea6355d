import QtQuick

// A person in a circle with a check-mark badge: the picture at the top of the sign-in card.
// Drawn here because the platform has no symbol set; `size` plays the role of a font size.
Canvas {
    id: symbol

    property real size: 44
    property color color: "#007aff"

    implicitWidth: size
    implicitHeight: size

    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        const s = Math.min(width, height);
        const line = Math.max(1.5, s * 0.06);
        ctx.reset();
        ctx.strokeStyle = symbol.color;
        ctx.fillStyle = symbol.color;
        ctx.lineWidth = line;

        // Outer circle, open at the lower right where the badge sits.
        const c = s * 0.46;
        const r = s * 0.42;
        ctx.beginPath();
        ctx.arc(c, c, r, Math.PI * 0.62, Math.PI * 2.12, false);
        ctx.stroke();

        // Head and shoulders, clipped by the circle.
        ctx.save();
        ctx.beginPath();
        ctx.arc(c, c, r - line / 2, 0, Math.PI * 2);
        ctx.clip();
        ctx.beginPath();
        ctx.arc(c, c * 0.78, s * 0.15, 0, Math.PI * 2);
        ctx.fill();
        ctx.beginPath();
        ctx.ellipse(c - s * 0.27, c * 1.18, s * 0.54, s * 0.42);
        ctx.fill();
        ctx.restore();

        // Badge with a check mark.
        const bx = s * 0.76;
        const by = s * 0.76;
        const br = s * 0.22;
        ctx.beginPath();
        ctx.arc(bx, by, br, 0, Math.PI * 2);
        ctx.fill();
        ctx.strokeStyle = "white";
        ctx.lineWidth = Math.max(1.5, s * 0.05);
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        ctx.moveTo(bx - br * 0.5, by);
        ctx.lineTo(bx - br * 0.1, by + br * 0.4);
        ctx.lineTo(bx + br * 0.55, by - br * 0.4);
        ctx.stroke();
    }
}
