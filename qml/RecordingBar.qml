import QtQuick
import QtQuick.Controls.Basic

// The foot of an attempt row with a kept file: play or pause it in the window's source player,
// and share it ("Show in folder", "Copy path"). `row` is the attempt row's model.
Item {
    id: bar
    required property QtObject row
    property QtObject source: null
    property QtObject preview: null

    // The player holds this row's file, or the playable copy made of it.
    readonly property bool isCurrent: source !== null && source.url !== undefined && row.holds(source.url)
    readonly property bool isPlaying: isCurrent && !!source.isPlaying

    implicitHeight: playButton.implicitHeight + 2
    implicitWidth: 300

    GlassButton {
        id: playButton
        objectName: "playRecording"
        y: 2
        font: Theme.font("subheadline", Font.DemiBold)
        text: bar.isPlaying ? "Pause" : bar.row.isFile ? "Play again" : "Play recording"
        symbol: Component {
            Symbol {
                name: bar.isPlaying ? "pause.fill" : "play.fill"
                size: 12
                color: Theme.primary
            }
        }
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        onClicked: bar.row.playRecording(bar.source, bar.preview)
    }

    GlassButton {
        id: shareButton
        objectName: "shareRecording"
        anchors.right: parent.right
        y: 2
        width: 28
        height: 28
        Accessible.name: "Share recording"
        background: Rectangle {
            radius: 14
            color: shareButton.down ? Theme.pressedFill : Qt.rgba(0.5, 0.5, 0.5, 0.16)
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "square.and.arrow.up"
                size: 15
                color: Theme.primary
            }
        }
        onClicked: shareMenu.open()

        Menu {
            id: shareMenu
            objectName: "shareMenu"
            y: shareButton.height + 4
            MenuItem {
                text: "Show in folder"
                icon.source: Icons.url("folder")
                icon.color: Theme.primary
                onTriggered: bar.row.showInFolder()
            }
            MenuItem {
                text: "Copy path"
                onTriggered: bar.row.copyPath()
            }
        }
    }
}
