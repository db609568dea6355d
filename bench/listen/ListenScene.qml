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
    property int dropPurpose: DropPurpose.None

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
        dropPurpose = DropPurpose.Identify;
        dragSource.Drag.active = true;
    }

    ListenTab {
        id: tab
        objectName: "listenTab"
        anchors.fill: parent
        model: window.model
    }
    FileDropZone {
        id: drop
        anchors.fill: parent
        purpose: window.dropPurpose
    }
}
