import QtQuick
import QtQuick.Controls.Basic
import Murvane
import Murvane.Screens

// The library tab as the main window shows it, over real models, for screenshots and benchmarks.
ApplicationWindow {
    id: window

    required property QtObject auth
    required property QtObject library
    required property QtObject preview
    required property QtObject source
    required property QtObject notifier
    property string folder: ""
    property bool dark: false

    width: 1280
    height: 800
    visible: true
    color: Theme.windowBackground
    title: "Murvane"
    // The window's palette (Main.qml), so menus and dialogs look as they do there.
    palette.window: Theme.windowBackground
    palette.windowText: Theme.primary
    palette.base: Theme.windowBackground
    palette.text: Theme.primary
    palette.button: Theme.quaternary
    palette.buttonText: Theme.primary
    palette.light: Theme.windowBackground
    palette.midlight: Theme.quaternary
    palette.mid: Theme.tertiary
    palette.dark: Theme.secondary
    palette.highlight: Theme.accent

    Binding {
        target: Theme
        property: "forcedDark"
        value: window.dark
    }

    ProfileMenuModel {
        id: windowProfileMenu
        objectName: "profileMenu"
        auth: window.auth
    }

    // Built from a component, as the window builds its tabs: a name inside it resolves as it
    // does there (a tab property named like an id of the window hides that id).
    Loader {
        anchors.fill: parent
        sourceComponent: libraryTab
    }
    Component {
        id: libraryTab
        LibraryView {
            objectName: "libraryTab"
            auth: window.auth
            library: window.library
            preview: window.preview
            source: window.source
            profileMenu: windowProfileMenu
            view: QtObject {
                property QtObject notifier: window.notifier
                property QtObject companion: QtObject { property string folder: window.folder }
                property QtObject spotifyDevice: null
            }
        }
    }
    DeleteAccountAlert {
        menu: windowProfileMenu
    }
}
