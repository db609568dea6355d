import QtQuick
import QtQuick.Controls.Basic
import Murvane
import Murvane.Screens

// The update banner at the top of a window-sized scene over the window's background, with a
// stand-in of the tab content below it, as the main window lays them out.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    color: Theme.windowBackground

    required property AppUpdateModel updates
    required property bool dark

    Binding {
        target: Theme
        property: "forcedDark"
        value: window.dark
    }

    AmbientBackground {
        id: background
        anchors.fill: parent
    }

    UpdateBanner {
        id: banner
        objectName: "updateBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        updates: window.updates
        backdrop: background
    }

    Text {
        anchors.top: banner.bottom
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Tap to identify"
        font: Theme.title2
        color: Theme.secondary
    }
}
