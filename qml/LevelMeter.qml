import QtQuick

// The live level bars inside the listen button: 17 bars mirrored around the middle one, drawn
// from the live sound at most 30 times a second. Each frame advances the sound's smoothing.
Canvas {
    id: meter
    required property QtObject sound

    Accessible.ignored: true
    renderStrategy: Canvas.Immediate
    renderTarget: Canvas.Image

    // Redraws on the sound's frame clock, shared with the other listening visuals.
    readonly property bool watching: visible && sound !== null
    onWatchingChanged: if (sound) sound.watch(watching)
    Component.onCompleted: if (watching) sound.watch(true)
    Component.onDestruction: if (watching) sound.watch(false)
    Connections {
        target: meter.sound
        enabled: meter.watching
        function onFrame() { meter.requestPaint(); }
    }

    onPaint: {
        const context = getContext("2d");
        context.reset();
        meter.sound.step();
        const bars = meter.sound.meterBars(width, height);
        context.fillStyle = Qt.rgba(1, 1, 1, 0.92);
        for (let i = 0; i < bars.length; i += 4) {
            const x = bars[i], y = bars[i + 1], w = bars[i + 2], h = bars[i + 3];
            const r = Math.min(w / 2, h / 2);
            context.beginPath();
            context.roundedRect(x, y, w, h, r, r);
            context.fill();
        }
    }
}
