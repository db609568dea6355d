import QtQuick
import QtQuick.Window
import Murvane
import Murvane.Screens

// The listen tab alone in a 1280 × 800 window, over the model the viewer hands in.
Window {
    id: window
    width: 1280
    height: 800
    visible: true
    color: "black"
    required property ListenTabModel model

    // A drag of one file over the window, as a file manager would start it.
    Item {
        id: dragSource
        x: 600
        y: 400
        width: 10
        height: 10
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/uri-list"]
        Drag.mimeData: ({ "text/uri-list": "file:///tmp/song.mp3" })
    }
    function showDrop() {
        dragSource.Drag.active = true;
    }

    // The window is dark while listening, as the main window makes it.
    Binding {
        target: Theme
        property: "forcedDark"
        value: window.model.isListening
    }

    ListenTab {
        id: tab
        objectName: "listenTab"
        anchors.fill: parent
        model: window.model
    }

    // The window's drop surface over the listen tab; the viewer takes nothing.
    FileDropZone {
        anchors.fill: parent
        purpose: DropPurpose.Identify
        perform: urls => false
    }
}
