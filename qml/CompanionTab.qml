import QtQuick

// The "Local folder" tab: the companion's folder and state. `companion` is the companion
// controller (null until there is one), `view` the window's ContentView.
AmbientTab {
    property QtObject view: null
    property QtObject companion: null

    Text {
        anchors.centerIn: parent
        text: "Local folder"
        font: Theme.title3
        color: Theme.secondary
    }
}
