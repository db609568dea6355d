pragma Singleton
import QtQuick
import Murvane.Screens

// The design's curves as Qt Quick animation settings. Durations are in milliseconds and turn to 0
// while reduce motion is on; continuous animations check `reduced` and stop.
QtObject {
    readonly property bool reduced: DesktopAppearance.reduceMotion

    // The ease-in-out curve for `easing.bezierCurve` (with `easing.type: Easing.Bezier`).
    readonly property var easeInOutCurve: [0.42, 0, 0.58, 1, 1, 1]
    // Opacity transitions without a time of their own.
    readonly property int fade: duration(0.2)

    // A duration in seconds as milliseconds, 0 under reduce motion.
    function duration(seconds) { return reduced ? 0 : Math.round(seconds * 1000); }
    // A spring of response r (seconds) and damping fraction f: its length, easing and overshoot.
    function springDuration(response) { return duration(response); }
    function springEasing(dampingFraction) { return dampingFraction >= 1 ? Easing.OutCubic : Easing.OutBack; }
    function springOvershoot(dampingFraction) {
        return dampingFraction >= 1 ? 0 : Math.min(3, 1.70158 * (1 - dampingFraction) * 2);
    }
}
