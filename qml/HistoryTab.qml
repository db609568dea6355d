import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The history tab: every attempt of this computer and of the account, newest first, one
// AttemptRow each (at most 788 px wide, centred). Reloads the server's copy each time it is shown,
// on the refresh button, F5 and a pull past the top; deletes with the row's context menu or the
// Delete key on the selected row. The mini player sits at its foot.
AmbientTab {
    id: tab
    property QtObject view: null
    readonly property QtObject list: view ? view.historyList : null
    // The window's account menu model (its alert outlives the menu).
    property QtObject profileMenu: null

    Component.onCompleted: if (view) view.reloadHistory()

    // The toolbar across the top, as on the listen tab: the title block on the leading side, the
    // account menu and the refresh button on the trailing side.
    Item {
        id: toolbar
        objectName: "historyToolbar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: profileToolbar.height
        z: 1

        ProfileToolbar {
            id: profileToolbar
            objectName: "profileToolbar"
            anchors.left: parent.left
            anchors.right: refreshButton.left
            anchors.verticalCenter: parent.verticalCenter
            auth: tab.view ? tab.view.auth : null
            view: tab.view
            profileMenu: tab.profileMenu
        }
        RefreshButton {
            id: refreshButton
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            onClicked: tab.view.reloadHistory()
        }
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        onActivated: tab.view.reloadHistory()
    }

    Column {
        id: emptyState
        objectName: "emptyState"
        visible: tab.list !== null && tab.list.count === 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 10

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "clock.arrow.circlepath"
            size: 40
            color: Theme.secondary
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing yet"
            font: Theme.font("title2", Font.Bold)
            color: Theme.primary
        }
        Text {
            objectName: "emptyDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Everything you identify shows up here, on every device you sign in on."
            font: Theme.body
            color: Theme.secondary
        }
    }

    ListView {
        id: listView
        objectName: "historyList"
        anchors.top: toolbar.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: miniPlayer.top
        visible: !emptyState.visible
        model: tab.list
        clip: true
        focus: true
        keyNavigationEnabled: true
        currentIndex: -1
        // A clear strip of 10 px above the first row, 6 px around each row.
        header: Item { height: 10 }
        boundsBehavior: Flickable.DragAndOvershootBounds
        onDraggingChanged: if (!dragging && contentY < originY - 60) tab.view.reloadHistory()

        Keys.onDeletePressed: {
            if (currentItem)
                tab.view.deleteAttempt(currentItem.attemptID);
        }

        delegate: Item {
            id: rowHolder
            required property int index
            required property var attempt
            required property string attemptID
            required property string title
            required property string subtitle
            required property string sourceSymbol

            width: ListView.view.width
            height: row.height + 12

            AttemptRow {
                id: row
                objectName: "attemptRow"
                y: 6
                width: ScreenLayout.readableWidth(rowHolder.width - 32, 788)
                anchors.horizontalCenter: parent.horizontalCenter
                attempt: rowHolder.attempt
                title: rowHolder.title
                detail: rowHolder.subtitle
                symbol: rowHolder.sourceSymbol
                view: tab.view
                preview: tab.view ? tab.view.preview : null
                source: tab.view ? tab.view.source : null
                list: tab.view ? tab.view.spotifyList : null
            }
            Rectangle {
                anchors.fill: row
                radius: 24
                color: "transparent"
                border.width: rowHolder.ListView.isCurrentItem && listView.activeFocus ? 2 : 0
                border.color: Theme.accent
            }
            MouseArea {
                anchors.fill: row
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                // Clicks go on to the row's own controls; only selection and the menu are ours.
                propagateComposedEvents: true
                onPressed: mouse => {
                    listView.currentIndex = rowHolder.index;
                    listView.forceActiveFocus();
                    if (mouse.button === Qt.RightButton)
                        rowMenu.popup();
                    else
                        mouse.accepted = false;
                }
            }
            Menu {
                id: rowMenu
                objectName: "rowMenu"
                // Deleting cannot be undone: the entry is drawn in red, as the account menu's
                // destructive entries are.
                MenuItem {
                    objectName: "deleteEntry"
                    text: "Delete"
                    icon.source: Icons.url("trash")
                    icon.width: 16
                    icon.height: 16
                    icon.color: Theme.red
                    palette.windowText: Theme.red
                    onTriggered: tab.view.deleteAttempt(rowHolder.attemptID)
                }
            }
        }
    }

    // The mini player at the foot of the tab, as on the listen tab; the list ends above it.
    MiniPlayer {
        id: miniPlayer
        objectName: "historyMiniPlayer"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        player: tab.view ? tab.view.preview : null
        source: tab.view ? tab.view.source : null
    }
}
