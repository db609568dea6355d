import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The main window: the selected tab over the ambient background, the update banner above it, the
// tab bar below it (hidden while listening), the in-window menu of the commands, the
// account-deleted alert and the notice of what the desktop did not take. `view` is the window's
// ContentView: every model comes from it.
ApplicationWindow {
    id: window

    required property ContentView view
    // Set by the application: whether "Check for Updates…" has a model to ask.
    signal aboutRequested()
    signal checkForUpdatesRequested()
    signal quitRequested()

    title: view.windowTitle
    minimumWidth: 720
    minimumHeight: 520
    width: 1000
    height: 700
    visible: true
    color: Theme.windowBackground
    // The controls (menus, dialogs, buttons, switches) take the window's colours, so they darken
    // with it when the window is dark and the desktop is not.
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
        value: window.view.prefersDark
    }

    onActiveChanged: if (active) view.windowBecameActive()
    Component.onCompleted: view.windowShown()

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            title: "Murvane"
            MenuItem {
                text: "About Murvane"
                onTriggered: aboutDialog.open()
            }
            MenuItem {
                objectName: "checkForUpdates"
                text: "Check for Updates\u2026"
                onTriggered: window.checkForUpdatesRequested()
            }
            MenuSeparator {}
            MenuItem {
                text: "Quit"
                onTriggered: window.quitRequested()
            }
        }
    }

    AmbientBackground {
        anchors.fill: parent
    }

    UpdateBanner {
        id: banner
        objectName: "updateBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        updates: window.view.updates
    }

    Loader {
        id: tabContent
        objectName: "tabContent"
        anchors.top: banner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: tabBarHolder.top
        sourceComponent: {
            switch (window.view.tab) {
            case AppTabInfo.history: return historyTab;
            case AppTabInfo.library: return libraryTab;
            case AppTabInfo.files: return companionTab;
            default: return listenTab;
            }
        }
    }

    // Files dropped on the window: identified on the listen tab, added to the library on the
    // library tab, refused elsewhere; the placeholder says which while a drag hovers.
    FileDropZone {
        objectName: "dropZone"
        anchors.fill: tabContent
        purpose: DropPurpose.forTab(window.view.tab)
        perform: urls => window.view.drop(urls)
        // The placeholder covers the tab's content, not its toolbar.
        contentTop: tabContent.item && tabContent.item.toolbarHeight !== undefined ? tabContent.item.toolbarHeight : 0
        backdrop: tabContent
    }

    Component {
        id: listenTab
        ListenTab {
            view: window.view
            profileMenu: windowProfileMenu
        }
    }
    Component {
        id: historyTab
        HistoryTab {
            view: window.view
            profileMenu: windowProfileMenu
        }
    }
    Component {
        id: libraryTab
        LibraryView {
            view: window.view
            auth: window.view.auth
            library: window.view.library
            preview: window.view.preview
            source: window.view.source
            profileMenu: windowProfileMenu
            noticeBottom: windowNotice.visible ? windowNotice.y + windowNotice.height : 0
        }
    }
    Component {
        id: companionTab
        CompanionView {
            view: window.view
            companion: window.view.companion
        }
    }

    // The bar slides in from the bottom edge and fades; while listening it is gone and the tab
    // gets the whole window.
    Item {
        id: tabBarHolder
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: window.view.showsTabBar ? tabBar.implicitHeight : 0
        clip: true

        Behavior on height {
            SpringNumberAnimation { response: 0.4; dampingFraction: 1 }
        }

        BottomTabBar {
            id: tabBar
            objectName: "tabBar"
            anchors.horizontalCenter: parent.horizontalCenter
            y: window.view.showsTabBar ? 0 : implicitHeight
            opacity: window.view.showsTabBar ? 1 : 0
            selection: window.view.tab
            onSelected: tab => window.view.tab = tab

            Behavior on y {
                SpringNumberAnimation { response: 0.4; dampingFraction: 1 }
            }
            Behavior on opacity {
                SpringNumberAnimation { response: 0.4; dampingFraction: 1 }
            }
        }
    }

    // The quiet line of the background indexing of the user's music: how far it is, then what it
    // did and how many songs the catalogue holds. It stays beside the tab bar, never under it; a
    // long line wraps upwards, on a plate of the window's material, so that in a small window it
    // reads as a note over the list rather than as text run into its rows. The plate has no
    // shadow: it would reach under the bar.
    Rectangle {
        id: catalogueNote
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        radius: 8
        visible: catalogueLine.text !== ""
        width: catalogueLine.contentWidth + 12
        height: catalogueLine.contentHeight + 10
        // Nearly opaque: the rows under it must not show through its words.
        color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.94)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.25)

        Text {
            id: catalogueLine
            objectName: "catalogueLine"
            x: 6
            y: 5
            width: Math.max(0, (window.view.showsTabBar ? tabBar.x : window.width) - 2 * catalogueNote.anchors.margins - 12)
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            text: window.view.catalogueContents ? window.view.catalogueContents.statusLine
                                                : window.view.catalogue ? window.view.catalogue.statusLine : ""
            font: Theme.caption
            color: Theme.secondary
        }
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        anchors.centerIn: parent
        modal: true
        title: "About Murvane"
        standardButtons: Dialog.Ok
        Label {
            text: window.view.windowTitle + "\nTells you which song is playing."
            font: Theme.body
        }
    }

    Dialog {
        id: accountDeleted
        objectName: "accountDeletedAlert"
        anchors.centerIn: parent
        modal: true
        title: "Your account was deleted"
        standardButtons: Dialog.Ok
        visible: window.view.showsAccountDeletedAlert
        onClosed: window.view.dismissAccountDeletedAlert()
        Label {
            width: 360
            wrapMode: Text.WordWrap
            text: "Your Murvane account and all data stored for it have been permanently deleted from our servers."
            font: Theme.body
        }
    }

    // What the desktop did not take (a link, the browser) or a link that was refused.
    WindowNotice {
        id: windowNotice
        objectName: "windowNotice"
        view: window.view
    }

    // The account menu's state lives here, with its failure alert, so the alert survives the
    // sign-out that an expired session causes.
    ProfileMenuModel {
        id: windowProfileMenu
        auth: window.view.auth
    }
    DeleteAccountAlert {
        menu: windowProfileMenu
    }
}
