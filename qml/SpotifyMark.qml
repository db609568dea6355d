import QtQuick
import QtQuick.Shapes

// The square mark of the Spotify button: a round green badge. No vendor logo is bundled, so the
// badge carries a neutral black note in place of the service's own arcs.
Item {
    id: mark
    property real size: 30
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "badge"
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.12, 0.84, 0.38, 1)
        antialiasing: true
    }
    Symbol {
        anchors.centerIn: parent
        name: "music.note"
        size: Math.round(mark.size * 0.5)
        color: Qt.rgba(0, 0, 0, 0.85)
    }
}
