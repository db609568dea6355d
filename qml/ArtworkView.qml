import QtQuick
import Qt5Compat.GraphicalEffects
import Murvane.Screens

// The square cover-art tile of every screen that shows a song: the image at `url`, filling the
// square and cropped at its edges, in a rounded clip of `radius`; the gradient placeholder with a
// note while it loads, when it fails and when there is no address. Only http and https addresses
// are loaded (anything else from outside data shows the placeholder).
Item {
    id: tile

    property string url: ""
    property real size: 40
    property real radius: 8

    readonly property string source: LinkOpener.imageSource(url)
    readonly property bool showsImage: image.status === Image.Ready

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: tile.radius
        visible: false
    }

    LinearGradient {
        objectName: "placeholder"
        anchors.fill: parent
        visible: !tile.showsImage
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(tile.width, tile.height)
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.opacity(Theme.accent, 0.35) }
            GradientStop { position: 1; color: Theme.opacity(Theme.purple, 0.35) }
        }
    }
    Symbol {
        objectName: "placeholderNote"
        anchors.centerIn: parent
        visible: !tile.showsImage
        name: "music.note"
        size: tile.size * 0.38
        color: Qt.rgba(1, 1, 1, 0.9)
    }

    Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        visible: false
        source: tile.source
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(tile.size * 2, tile.size * 2)
    }
    OpacityMask {
        anchors.fill: parent
        visible: tile.showsImage
        source: image
        maskSource: shape
    }
}
