import QtQuick

// The listen tab's background: the ambient background with a dark, tinted layer that fades in
// over 0.6 s while listening.
Item {
    id: background
    property bool isListening: false

    AmbientBackground { anchors.fill: parent }

    Item {
        objectName: "listeningLayer"
        anchors.fill: parent
        opacity: background.isListening ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { EaseInOutAnimation { seconds: 0.6 } }

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0.02, 0.04, 0.1, 1)
        }
        // Two glows: cyan from the top, violet from the bottom-trailing corner.
        Rectangle {
            anchors.fill: parent
            gradient: null
            color: "transparent"
            RadialGlow {
                anchors.fill: parent
                centerX: parent.width / 2
                centerY: 0
                colour: Qt.rgba(0.0, 0.25, 0.4, 0.55)
                endRadius: 700
            }
            RadialGlow {
                anchors.fill: parent
                centerX: parent.width
                centerY: parent.height
                colour: Qt.rgba(0.3, 0.1, 0.5, 0.35)
                endRadius: 600
            }
        }
    }
}
