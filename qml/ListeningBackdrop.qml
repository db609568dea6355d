import QtQuick

// The audio-driven picture behind the listen button while listening: ripple rings born on the
// music's energy and beats, a ring that follows the 24 bands, and a slowly turning crown of 72
// ticks, drawn additively ("lighter") in cyan and violet. Qt Quick has no blend modes for items,
// so the canvas adds its strokes itself.
//
// The design's backdrop is a 1400-point square about the button scaled with the button; the canvas
// covers only `width` × `height` of it around (centerX, centerY), so no pixel is drawn that the
// window does not show. Each backdrop starts with no ripples.
Canvas {
    id: backdrop
    required property QtObject sound
    property real centerX: width / 2
    property real centerY: height / 2
    property real scale: 1
    property bool reduceMotion: Motion.reduced

    enabled: false // takes no clicks
    Accessible.ignored: true
    renderStrategy: Canvas.Cooperative
    renderTarget: Canvas.FramebufferObject

    ListeningBackdropModel {
        id: frames
        sound: backdrop.sound
        reduceMotion: backdrop.reduceMotion
    }
    readonly property alias rippleCount: frames.rippleCount

    // Redraws on the sound's frame clock, shared with the other listening visuals.
    readonly property bool watching: visible && sound !== null
    onWatchingChanged: if (sound) sound.watch(watching)
    Component.onCompleted: if (watching) sound.watch(true)
    Component.onDestruction: if (watching) sound.watch(false)
    Connections {
        target: backdrop.sound
        enabled: backdrop.watching
        function onFrame() { backdrop.requestPaint(); }
    }

    onPaint: {
        const c = getContext("2d");
        c.reset();
        const f = frames.frame(centerX, centerY, scale);
        c.globalCompositeOperation = "lighter";

        const ripples = f.ripples;
        for (let i = 0; i < ripples.length; i += 3) {
            const r = ripples[i], alpha = ripples[i + 1], w = ripples[i + 2];
            c.lineWidth = w;
            c.strokeStyle = Qt.rgba(0.1, 0.8, 1.0, alpha * 0.9);
            c.beginPath();
            c.arc(centerX, centerY, r, 0, 2 * Math.PI, false);
            c.stroke();
            c.lineWidth = scale;
            c.strokeStyle = Qt.rgba(0.55, 0.3, 1.0, alpha * 0.35);
            c.beginPath();
            c.arc(centerX, centerY, r + 6 * scale, 0, 2 * Math.PI, false);
            c.stroke();
        }

        const ring = f.ring;
        c.beginPath();
        c.moveTo(ring[0], ring[1]);
        for (let i = 2; i < ring.length; i += 2)
            c.lineTo(ring[i], ring[i + 1]);
        c.closePath();
        const pulse = f.pulse;
        c.lineWidth = (9 + 12 * pulse) * scale;
        c.strokeStyle = Qt.rgba(0.2, 0.9, 1.0, 0.25 + 0.3 * pulse);
        c.stroke();
        const gradient = c.createLinearGradient(centerX - 120 * scale, centerY - 120 * scale,
                                                centerX + 120 * scale, centerY + 120 * scale);
        gradient.addColorStop(0, Qt.rgba(0.2, 0.95, 1.0, 1));
        gradient.addColorStop(1, Qt.rgba(0.6, 0.35, 1.0, 1));
        c.lineWidth = 2 * scale;
        c.strokeStyle = gradient;
        c.stroke();

        const ticks = f.ticks;
        c.beginPath();
        for (let i = 0; i < ticks.length; i += 4) {
            c.moveTo(ticks[i], ticks[i + 1]);
            c.lineTo(ticks[i + 2], ticks[i + 3]);
        }
        c.lineWidth = scale;
        c.strokeStyle = Qt.rgba(0.3, 0.85, 1.0, 0.35);
        c.stroke();
    }
}
