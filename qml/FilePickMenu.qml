import QtQuick
import QtQuick.Controls.Basic

// The menu that picks a video or a file to identify. It calls `photos()` or `files()`; the caller
// opens the dialogs. Disabled while `disabled` (a file is already being identified).
Item {
    id: pickMenu
    property bool disabled: false
    signal photos()
    signal files()

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    enabled: !disabled
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Identify a video or file"

    ControlPill {
        id: pill
        title: "Video"
        symbol: "video"
        hovered: area.containsMouse
        pressed: area.pressed
    }
    MouseArea {
        id: area
        objectName: "fileMenuArea"
        anchors.fill: pill
        hoverEnabled: true
        onClicked: popup.open()
    }

    Menu {
        id: popup
        objectName: "filePopup"
        y: pill.height + 4
        MenuItem {
            objectName: "photosEntry"
            // A file dialog for videos, opening in the user's Videos folder (Linux has no photo
            // library to pick from).
            text: "Videos folder…"
            icon.source: Icons.url("film")
            icon.color: Theme.primary
            onTriggered: pickMenu.photos()
        }
        MenuItem {
            objectName: "filesEntry"
            text: "Browse files…"
            icon.source: Icons.url("folder")
            icon.color: Theme.primary
            onTriggered: pickMenu.files()
        }
    }
}
