import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The statistics line of the library header ("3 of 10 owned · 30%", the progress bar, "Last
// synced …") with the Spotify menu at its trailing end: sync, connect or disconnect.
Column {
    id: stats

    required property QtObject controller
    readonly property QtObject library: controller.library
    signal disconnectRequested()

    spacing: 6

    Item {
        width: stats.width
        height: Math.max(statsText.implicitHeight, spotifyButton.implicitHeight)
        Text {
            id: statsText
            objectName: "statsText"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: stats.controller.hasStats
            text: stats.controller.statsText
            font: Theme.font("subheadline", Font.Medium)
            color: Theme.primary
        }
        Item {
            id: spotifyButton
            objectName: "spotifyMenu"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: stats.library && stats.library.isSyncing ? 16 : spotifyRow.implicitWidth + 12
            implicitHeight: spotifyRow.implicitHeight + 8
            width: implicitWidth
            height: implicitHeight
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: "Spotify sync"

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: spotifyArea.pressed ? Theme.pressedFill : spotifyArea.containsMouse ? Theme.hoverFill : "transparent"
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: stats.library !== null && stats.library.isSyncing
                running: visible
                width: 16
                height: 16
            }
            Row {
                id: spotifyRow
                anchors.centerIn: parent
                spacing: 5
                visible: !(stats.library && stats.library.isSyncing)
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.triangle.2.circlepath"
                    size: Theme.subheadline.pixelSize
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Spotify"
                    font: Theme.font("subheadline", Font.Medium)
                    color: Theme.accent
                }
            }
            MouseArea {
                id: spotifyArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: spotifyMenu.popup(spotifyButton, spotifyButton.width - spotifyMenu.width, spotifyButton.height + 4)
            }
            Menu {
                id: spotifyMenu
                MenuItem {
                    objectName: "syncItem"
                    text: qsTr("Sync Spotify playlists")
                    icon.source: Icons.url("arrow.triangle.2.circlepath")
                    icon.width: 16
                    icon.height: 16
                    enabled: !(stats.library && stats.library.isSyncing)
                    onTriggered: stats.controller.sync()
                }
                MenuItem {
                    objectName: "connectionItem"
                    readonly property bool connected: stats.library !== null && stats.library.spotifyConnected === true
                    text: connected ? qsTr("Disconnect Spotify") : qsTr("Connect Spotify")
                    icon.source: Icons.url(connected ? "link.badge.minus" : "link.badge.plus")
                    icon.width: 16
                    icon.height: 16
                    icon.color: connected ? Theme.red : Theme.primary
                    palette.windowText: connected ? Theme.red : Theme.primary
                    onTriggered: {
                        if (connected)
                            stats.disconnectRequested();
                        else
                            stats.controller.connectSpotify();
                    }
                }
            }
        }
    }

    ProgressBar {
        objectName: "completionBar"
        visible: stats.controller.hasStats
        width: stats.width
        from: 0
        to: 100
        value: stats.controller.completionPercentage
        background: Rectangle {
            implicitHeight: 4
            radius: 2
            color: Theme.tertiary
        }
        contentItem: Item {
            implicitHeight: 4
            Rectangle {
                width: parent.width * (stats.controller.completionPercentage / 100)
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
    }
    Text {
        objectName: "lastSynced"
        visible: stats.controller.hasStats && text !== ""
        text: stats.controller.lastSyncedText
        font: Theme.caption
        color: Theme.secondary
    }
}
