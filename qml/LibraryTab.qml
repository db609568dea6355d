import QtQuick

// Stand-in of the library tab. `view` is the window's ContentView; the library model, the
// account model and the players come as their own properties.
AmbientTab {
    property QtObject view: null
    property QtObject auth: null
    property QtObject library: null
    property QtObject preview: null
    property QtObject source: null

    Text {
        anchors.centerIn: parent
        text: "Your library shows here."
        font: Theme.title3
        color: Theme.secondary
    }
}
