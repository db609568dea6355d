import QtQuick

// The square mark of the Apple Music button: a white note on a rounded pink-to-red square.
Item {
    id: mark
    property real size: 30
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "square"
        anchors.fill: parent
        radius: mark.size * 0.24
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 0.36, 0.45, 1) }
            GradientStop { position: 1; color: Qt.rgba(0.98, 0.17, 0.27, 1) }
        }
    }
    Symbol {
        objectName: "note"
        anchors.centerIn: parent
        name: "music.note"
        size: Math.round(mark.size * 0.5)
        color: "white"
    }
}
