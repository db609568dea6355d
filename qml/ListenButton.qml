import QtQuick
import QtQuick.Controls.Basic

// The round listen button at `diameter` points: the microphone and "Listen" while idle, the live
// level meter and "Stop" while listening, only the symbol below 90 points. Red while listening,
// the accent colour otherwise. Pressing it starts, or stops with no match.
AbstractButton {
    id: button
    required property QtObject model
    property real diameter: 180

    readonly property real s: diameter / 180
    readonly property bool compact: model.isCompact(diameter)
    readonly property bool listening: model.isListening

    width: diameter
    height: diameter
    hoverEnabled: true
    Accessible.name: listening ? "Stop" : "Listen"
    // While listening the owner stops the run (the window ends it as the matcher asks).
    signal stopPressed()
    onClicked: listening ? stopPressed() : model.toggleListening()

    background: Item {
        Rectangle {
            objectName: "circle"
            anchors.fill: parent
            radius: width / 2
            color: button.listening ? Theme.red : Theme.accent
            Behavior on color { ColorAnimation { duration: Motion.fade } }
        }
        // The glass look: a light rim and a soft highlight from the top.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.35)
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, button.down ? 0.05 : button.hovered ? 0.22 : 0.16) }
                GradientStop { position: 0.55; color: Qt.rgba(1, 1, 1, 0) }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.12) }
            }
        }
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 10 * button.s

            Symbol {
                objectName: "buttonSymbol"
                visible: !button.listening || button.compact
                anchors.horizontalCenter: parent.horizontalCenter
                name: button.listening ? "stop.fill" : "mic.fill"
                size: button.listening ? 20 : Math.round(44 * button.s)
                color: "white"
            }
            Loader {
                objectName: "meterLoader"
                active: button.listening && !button.compact
                visible: active
                anchors.horizontalCenter: parent.horizontalCenter
                width: 130 * button.s
                height: 48 * button.s
                sourceComponent: LevelMeter {
                    objectName: "levelMeter"
                    sound: button.model.sound
                }
            }
            Text {
                objectName: "buttonTitle"
                visible: !button.compact
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.listening ? "Stop" : "Listen"
                font: Theme.systemFont(Math.max(1, Math.round(22 * button.s)), Font.Bold)
                color: "white"
            }
        }
    }
}
