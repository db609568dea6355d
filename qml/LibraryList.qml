import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Murvane.Screens

// The library itself: the header with the filters and the statistics, the notice row, the
// skeleton rows while loading, one row per track, the empty state, the track sheet, the Spotify
// disconnect confirmation and the mini player under the list. The refresh button, F5, Ctrl+R
// and a pull of the list past its top reload it.
Item {
    id: screen

    required property QtObject library
    property QtObject auth: null
    property QtObject profileMenu: null
    property QtObject notifier: null
    property QtObject preview: null
    property QtObject source: null
    property string folder: ""
    property Item backdrop: null
    // Where the window's notice ends, 0 while there is none (the track sheet keeps below it).
    property real noticeBottom: 0
    readonly property real toolbarHeight: toolbar.height
    // Spotify became connected: the window starts its playback device.
    signal playbackDeviceWanted()

    readonly property alias controller: controller
    readonly property string previewKey: preview && preview.hasTrack ? preview.trackKey : ""
    readonly property string sourceTrackID: source && source.libraryTrackID ? source.libraryTrackID : ""

    LibraryListController {
        id: controller
        library: screen.library
        auth: screen.auth
        notifier: screen.notifier
        preview: screen.preview
        source: screen.source
        folder: screen.folder
        onPlaybackDeviceWanted: screen.playbackDeviceWanted()
    }
    Component.onCompleted: {
        controller.start();
        if (library && library.spotifyConnected === true)
            screen.playbackDeviceWanted();
    }

    // The toolbar: the title block and the account menu, and the refresh button on the trailing
    // side, as on the history tab. The button, F5 and Ctrl+R reload the library with a mouse or
    // a keyboard; a pull past the top of the list does it on a touch surface.
    Item {
        id: toolbar
        objectName: "libraryToolbar"
        anchors.top: parent.top
        width: parent.width
        height: profileToolbar.height
        z: 1

        ProfileToolbar {
            id: profileToolbar
            anchors.left: parent.left
            anchors.right: refreshButton.left
            anchors.verticalCenter: parent.verticalCenter
            auth: screen.auth
            profileMenu: screen.profileMenu
        }
        RefreshButton {
            id: refreshButton
            objectName: "libraryRefreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            onClicked: controller.reload()
        }
    }
    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        onActivated: controller.reload()
    }

    Column {
        id: header
        objectName: "libraryHeader"
        anchors.top: toolbar.bottom
        anchors.topMargin: 14
        width: ScreenLayout.readableWidth(screen.width - 32, 900)
        x: (screen.width - width) / 2
        spacing: 10

        LibraryFilters {
            objectName: "filters"
            width: header.width
            controller: controller
        }
        LibraryStatsRow {
            objectName: "statsRow"
            width: header.width
            controller: controller
            onDisconnectRequested: disconnectDialog.open()
        }
    }

    ListView {
        id: list
        objectName: "trackList"
        anchors.top: header.bottom
        anchors.topMargin: 6
        anchors.bottom: miniPlayer.top
        width: parent.width
        clip: true
        spacing: 0
        model: controller.tracks
        reuseItems: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}

        // Pull to refresh: released far enough above the top.
        onDragEnded: if (contentY < originY - 64) controller.reload()

        // Whether the list shows its top. Only scrolling changes it: when the header above the
        // rows grows (a notice arrives) the view keeps its rows where they are, which would hide
        // the new notice above the top.
        property bool showsTop: true
        onContentYChanged: showsTop = contentY <= originY + 1

        header: Column {
            width: list.width
            onHeightChanged: if (list.showsTop) Qt.callLater(list.positionViewAtBeginning)
            Item {
                objectName: "noticeRow"
                width: list.width
                height: visible ? notice.implicitHeight + 10 : 0
                visible: screen.library && screen.library.syncNoticeText !== ""
                Row {
                    id: notice
                    spacing: 6
                    width: ScreenLayout.readableWidth(list.width - 16, 868)
                    x: (list.width - width) / 2
                    y: 5
                    readonly property bool isError: screen.library ? screen.library.syncNoticeIsError : false
                    readonly property color tint: isError ? Theme.red : Theme.green
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: LibraryListRules.noticeSymbol(notice.isError)
                        size: Theme.subheadline.pixelSize
                        color: notice.tint
                    }
                    Text {
                        objectName: "noticeText"
                        width: notice.width - Theme.subheadline.pixelSize - 6
                        text: screen.library ? screen.library.syncNoticeText : ""
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: notice.tint
                        wrapMode: Text.WordWrap
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: controller.clearNotice()
                }
            }
            Repeater {
                model: screen.library && screen.library.showsSkeleton ? 8 : 0
                delegate: Item {
                    width: list.width
                    height: 74
                    TrackRowSkeleton {
                        objectName: "skeletonRow"
                        width: ScreenLayout.readableWidth(list.width - 16, 868)
                        x: (list.width - width) / 2
                        y: 5
                    }
                }
            }
        }

        delegate: Item {
            id: slot
            required property int index
            required property string trackId
            required property string title
            required property string artist
            required property string artworkSource
            required property string status
            required property bool isOwned
            required property string chipText
            required property string songKey
            required property string swipeTitle
            required property string swipeTint
            width: list.width
            height: row.implicitHeight + 10

            TrackRow {
                id: row
                objectName: "trackRow"
                width: ScreenLayout.readableWidth(list.width - 16, 868)
                x: (list.width - width) / 2
                y: 5
                trackId: slot.trackId
                title: slot.title
                artist: slot.artist
                artworkSource: slot.artworkSource
                status: slot.status
                isOwned: slot.isOwned
                chipText: slot.chipText
                songKey: slot.songKey
                readonly property bool local: TrackRowRules.isLocal(screen.sourceTrackID, slot.trackId)
                isCurrent: TrackRowRules.isCurrent(local, slot.songKey, screen.previewKey)
                isPlaying: TrackRowRules.isPlaying(local, isCurrent,
                                                   screen.source ? screen.source.isPlaying === true : false,
                                                   screen.preview ? screen.preview.isPlaying === true : false)
                onPlayRequested: controller.play(slot.trackId)
                onOpenRequested: screen.openSheet(slot.trackId)
                onContextRequested: (x, y) => {
                    rowMenu.trackId = slot.trackId;
                    rowMenu.swipeTitle = slot.swipeTitle;
                    rowMenu.swipeTint = slot.swipeTint;
                    rowMenu.popup(row, x, y);
                }
            }
        }

        footer: Item {
            objectName: "emptyState"
            width: list.width
            visible: screen.library && LibraryListRules.showsEmptyState(list.count, screen.library.isLoading)
            height: visible ? Math.max(list.height - (list.headerItem ? list.headerItem.height : 0), 220) : 0
            Column {
                anchors.centerIn: parent
                spacing: 10
                width: Math.min(parent.width - 40, 420)
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "music.note.list"
                    size: 44
                    color: Theme.secondary
                }
                Text {
                    objectName: "emptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: LibraryListRules.emptyTitle(screen.library ? screen.library.error : "")
                    textFormat: Text.PlainText
                    font: Theme.font("title3", Font.DemiBold)
                    color: Theme.primary
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    MiniPlayer {
        id: miniPlayer
        objectName: "libraryMiniPlayer"
        anchors.bottom: parent.bottom
        width: parent.width
        player: screen.preview
        source: screen.source
    }

    // A row's status action (a swipe on a touch surface; the row's context menu here).
    Menu {
        id: rowMenu
        property string trackId
        property string swipeTitle
        property string swipeTint
        MenuItem {
            objectName: "statusSwipeAction"
            text: rowMenu.swipeTitle
            palette.windowText: rowMenu.swipeTint === "green" ? Theme.green : Theme.gray
            onTriggered: controller.toggleStatus(rowMenu.trackId)
        }
    }

    function openSheet(trackId) {
        sheet.trackId = trackId;
        sheet.open();
    }

    LibraryTrackSheet {
        id: sheet
        objectName: "trackSheet"
        parent: T.Overlay.overlay
        list: controller
        preview: screen.preview
        source: screen.source
        noticeBottom: screen.noticeBottom
    }

    Dialog {
        id: disconnectDialog
        objectName: "disconnectDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Disconnect Spotify?")
        width: 380
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Syncing stops until you connect again. Your library stays as it is.")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "disconnectButton"
                text: qsTr("Disconnect")
                palette.buttonText: Theme.red
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    controller.disconnectSpotify();
                    disconnectDialog.close();
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: disconnectDialog.close()
            }
        }
    }
}
