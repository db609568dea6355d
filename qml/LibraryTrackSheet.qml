import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Murvane.Screens

// The sheet of one library track: cover, title, artist and album; the play button that says how
// the track will play; "Play full track in Spotify"; the owned and wishlist switch; the "Buy"
// section with the track's store links, loaded when the sheet opens and then resolved to exact
// product pages; the mini player at the bottom. `list` is the screen's LibraryListController.
Popup {
    id: sheet

    required property QtObject list
    property string trackId: ""
    property QtObject preview: null
    property QtObject source: null

    // Where the window's notice ends (0 while there is none): the notice lies above the sheet,
    // which then starts below it so that its "Done" stays in sight.
    property real noticeBottom: 0

    modal: true
    focus: true
    // Centred in the window with a margin to every edge, at every size the window takes, and
    // below the notice while one shows; what does not fit scrolls inside.
    readonly property rect frame: LibraryTrackSheetRules.sheetFrame(parent ? parent.width : 0, parent ? parent.height : 0,
                                                                    noticeBottom)
    x: frame.x
    y: frame.y
    width: frame.width
    height: frame.height
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    LibraryTrackSheetController {
        id: controller
        list: sheet.list
    }
    onAboutToShow: {
        controller.trackId = sheet.trackId;
        controller.load();
    }

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 0.5
        border.color: Theme.tertiary
    }

    contentItem: Item {
        // The header: "Track" and "Done" (Return).
        Item {
            id: header
            width: parent.width
            height: headerRow.implicitHeight + 24
            Text {
                id: headerRow
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Track")
                font: Theme.headline
                color: Theme.primary
            }
            Button {
                objectName: "doneButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                onClicked: sheet.close()
                contentItem: Text {
                    text: qsTr("Done")
                    font: Theme.headline
                    color: Theme.accent
                }
                background: Rectangle {
                    radius: 6
                    color: parent.down ? Theme.pressedFill : parent.hovered ? Theme.hoverFill : "transparent"
                }
            }
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: sheet.opened
            onActivated: sheet.close()
        }

        Flickable {
            id: scroller
            objectName: "sheetScroller"
            anchors.top: header.bottom
            anchors.bottom: player.top
            width: parent.width
            contentHeight: sections.implicitHeight + 20
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: sections
                x: 20
                width: scroller.width - 40
                spacing: 14

                // Section one: the track and its actions.
                Rectangle {
                    width: parent.width
                    height: first.implicitHeight + 24
                    radius: 10
                    color: Theme.quaternary

                    Column {
                        id: first
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10

                        Row {
                            spacing: 14
                            ArtworkView {
                                objectName: "sheetArtwork"
                                url: controller.artworkSource
                                size: 96
                                radius: 12
                            }
                            Column {
                                spacing: 4
                                width: first.width - 96 - 14
                                Text {
                                    objectName: "sheetTitle"
                                    width: parent.width
                                    text: controller.title
                                    textFormat: Text.PlainText
                                    font: Theme.headline
                                    color: Theme.primary
                                    wrapMode: Text.WordWrap
                                }
                                Text {
                                    objectName: "sheetArtist"
                                    width: parent.width
                                    text: controller.artist
                                    textFormat: Text.PlainText
                                    font: Theme.body
                                    color: Theme.secondary
                                    wrapMode: Text.WordWrap
                                }
                                Text {
                                    objectName: "sheetAlbum"
                                    visible: controller.hasAlbum
                                    width: parent.width
                                    text: controller.album
                                    textFormat: Text.PlainText
                                    font: Theme.footnote
                                    color: Theme.secondary
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                        SheetAction {
                            objectName: "playAction"
                            symbol: "play.circle"
                            text: controller.playLabel
                            onClicked: controller.play()
                        }
                        SheetAction {
                            objectName: "fullTrackAction"
                            visible: controller.fullTrackLink !== ""
                            symbol: "arrow.up.forward.app"
                            text: qsTr("Play full track in Spotify")
                            onClicked: controller.openFullTrack()
                        }
                        SheetAction {
                            objectName: "statusAction"
                            symbol: ""
                            text: controller.statusButtonTitle
                            onClicked: controller.toggleStatus()
                        }
                    }
                }

                // Section two: "Buy".
                Row {
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Buy")
                        font: Theme.font("subheadline", Font.DemiBold)
                        color: Theme.secondary
                    }
                    BusyIndicator {
                        objectName: "resolvingIndicator"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: controller.resolving
                        running: visible
                        width: 14
                        height: 14
                    }
                    Text {
                        objectName: "resolvingText"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: controller.resolving
                        text: qsTr("Finding the exact tracks…")
                        font: Theme.caption2
                        color: Theme.secondary
                    }
                }
                Rectangle {
                    width: parent.width
                    height: buy.implicitHeight + 16
                    radius: 10
                    color: Theme.quaternary
                    visible: controller.loading || links.count > 0
                    Column {
                        id: buy
                        x: 12
                        y: 8
                        width: parent.width - 24
                        spacing: 4
                        BusyIndicator {
                            objectName: "loadingIndicator"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: controller.loading
                            running: visible
                            height: visible ? implicitHeight : 0
                        }
                        Repeater {
                            id: links
                            model: controller.links
                            delegate: BuyLinkRow {
                                width: buy.width
                            }
                        }
                    }
                }
            }
        }

        MiniPlayer {
            id: player
            objectName: "sheetMiniPlayer"
            anchors.bottom: parent.bottom
            width: parent.width
            player: sheet.preview
            source: sheet.source
        }
    }

    // A row button of the sheet's first section: symbol and text in the accent colour.
    component SheetAction: Item {
        id: action
        property string symbol
        property string text
        signal clicked()
        width: first.width
        height: visible ? 30 : 0
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            radius: 6
            color: area.pressed ? Theme.pressedFill : area.containsMouse ? Theme.hoverFill : "transparent"
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: action.symbol !== ""
                name: action.symbol
                size: Theme.body.pixelSize * 1.1
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: action.text
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.accent
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: action.clicked()
        }
        Accessible.role: Accessible.Button
        Accessible.name: text
    }
}
