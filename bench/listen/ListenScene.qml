import QtQuick
import QtQuick.Window
import Murvane
import Murvane.Screens

// The listen tab alone in a window (1280 × 800 unless the viewer sets its size), over the model
// the viewer hands in.
Window {
    id: window
    width: 1280
    height: 800
    visible: true
    color: "black"
    required property ListenTabModel model
    // As the main window shows the tab: its toolbar, and a song in the mini player.
    property bool showsMiniPlayer: false

    QtObject {
        id: windowView
        property QtObject preview: QtObject {
            property bool hasTrack: true
            property string trackKey: "cat-7"
            property string trackTitle: "Open Water"
            property string trackArtist: "Harbour Lights"
            property url trackArtworkURL: ""
            property bool isRemote: false
            property bool isPlaying: true
            property bool isLoading: false
            property bool isReady: true
            property bool hasNoPreview: false
            property string notice: ""
            property QtObject progress: QtObject {
                property real currentTime: 12
                property real duration: 30
            }
        }
        property QtObject source: null
        property QtObject spotifyList: null
        property QtObject auth: null
        property QtObject matcher: null
        function stopListening() {}
    }
    function scrollToEnd() {
        const flick = findByName(tab, "listenScroll");
        flick.contentY = Math.max(-flick.topMargin, flick.contentHeight - flick.height + flick.bottomMargin);
    }
    function findByName(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = findByName(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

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
        view: window.showsMiniPlayer ? windowView : null
    }

    // The window's drop surface over the listen tab; the viewer takes nothing.
    FileDropZone {
        anchors.fill: parent
        purpose: DropPurpose.Identify
        perform: urls => false
    }
}
