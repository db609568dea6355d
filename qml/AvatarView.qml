import QtQuick
import Qt5Compat.GraphicalEffects

// A round avatar of `size` points: the profile's picture (http or https only), or its initials
// on the accent-to-purple gradient while it loads, when it fails and when there is none.
Item {
    id: avatar

    property string source: ""
    property string initials: "?"
    property string label: "Account"
    property real size: 28

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: label

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    LinearGradient {
        anchors.fill: parent
        source: circle
        visible: image.status !== Image.Ready
        start: Qt.point(0, 0)
        end: Qt.point(avatar.width, avatar.height)
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.accent }
            GradientStop { position: 1; color: Theme.purple }
        }
    }
    Text {
        objectName: "initials"
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        text: avatar.initials
        textFormat: Text.PlainText
        font: Theme.systemFont(avatar.size * 0.4, Font.DemiBold)
        color: "white"
    }
    Image {
        id: image
        anchors.fill: parent
        visible: false
        source: avatar.source
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
    }
    OpacityMask {
        anchors.fill: parent
        visible: image.status === Image.Ready
        source: image
        maskSource: circle
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.35)
    }
}
