import QtQuick
import Murvane.Screens

// The library tab: the user's track library when signed in, else the sign-in card over the
// ambient background. `view` is the window's ContentView; the library model, the account model,
// the players and the window's account menu model come as their own properties.
AmbientTab {
    id: tab

    property QtObject view: null
    property QtObject auth: null
    property QtObject library: null
    property QtObject preview: null
    property QtObject source: null
    property QtObject profileMenu: null
    // Where the window's notice ends, 0 while there is none.
    property real noticeBottom: 0

    readonly property bool signedIn: auth !== null && auth.isSignedIn === true
    // The window's drop placeholder starts under the toolbar.
    readonly property real toolbarHeight: content.item ? content.item.toolbarHeight : 0

    Loader {
        id: content
        objectName: "libraryContent"
        anchors.fill: parent
        sourceComponent: tab.signedIn && tab.library ? listComponent : signInComponent
    }

    Component {
        id: listComponent
        LibraryList {
            objectName: "libraryList"
            library: tab.library
            auth: tab.auth
            profileMenu: tab.profileMenu
            noticeBottom: tab.noticeBottom
            notifier: tab.view ? tab.view.notifier : null
            preview: tab.preview
            source: tab.source
            folder: tab.view && tab.view.companion && tab.view.companion.folder ? String(tab.view.companion.folder) : ""
            onPlaybackDeviceWanted: {
                const device = tab.view ? tab.view.spotifyDevice : null;
                if (device && typeof device.start === "function")
                    device.start();
            }
        }
    }

    Component {
        id: signInComponent
        Item {
            readonly property real toolbarHeight: signInToolbar.height
            ProfileToolbar {
                id: signInToolbar
                anchors.top: parent.top
                width: parent.width
                auth: tab.auth
                profileMenu: tab.profileMenu
            }
            SignInView {
                objectName: "librarySignIn"
                anchors.centerIn: parent
                width: Math.min(parent.width, implicitWidth)
                auth: tab.auth
                message: qsTr("Sign in to see your playlists and add tracks to Spotify.")
            }
        }
    }
}
