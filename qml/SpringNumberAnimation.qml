import QtQuick

// The design's spring of `response` seconds and `dampingFraction`: no overshoot at 1 and above,
// more overshoot as the fraction falls.
NumberAnimation {
    property real response: 0.4
    property real dampingFraction: 1
    duration: Motion.springDuration(response)
    easing.type: Motion.springEasing(dampingFraction)
    easing.overshoot: Motion.springOvershoot(dampingFraction)
}
