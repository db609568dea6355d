import QtQuick
import QtQuick.Window
import Murvane

// The sign-in card over a lit background, in the state the viewer's arguments ask for.
Window {
    id: window
    width: 640
    height: 480
    visible: true
    color: "#ececec"

    required property bool busy
    required property string errorText

    Item {
        id: background
        anchors.fill: parent

        Rectangle { anchors.fill: parent; color: "#ececec" }
        // Faint glows in opposite corners and a few bars, so the blurred material shows.
        Rectangle {
            x: -260; y: -260; width: 720; height: 720; radius: 360
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0.48, 1, 0.3) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            x: parent.width - 420; y: parent.height - 420; width: 840; height: 840; radius: 420
            color: Qt.rgba(0.69, 0.32, 0.87, 0.24)
        }
        Repeater {
            model: 6
            Rectangle {
                x: 40 + index * 100; y: 60; width: 40; height: 360
                color: index % 2 ? "#ff9500" : "#34c759"
                opacity: 0.8
            }
        }
    }

    SignInView {
        anchors.centerIn: parent
        width: 460
        backdrop: background
        message: "Sign in to keep your identified songs and your library in sync."
        auth: QtObject {
            property bool isBusy: window.busy
            property string signInError: window.errorText
            function startSignIn() {}
        }
    }
}
