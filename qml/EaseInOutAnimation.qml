import QtQuick

// The design's ease-in-out over `seconds` (0 under reduce motion).
NumberAnimation {
    property real seconds: 0.2
    duration: Motion.duration(seconds)
    easing.type: Easing.Bezier
    easing.bezierCurve: Motion.easeInOutCurve
}
