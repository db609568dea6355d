import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvane.Screens

// The three filters of the library header: the playlist menu, the status picker and the search
// field, in one row when they fit and stacked in a column otherwise. They only write the library
// model's playlist, filter and search; the screen reloads once they settle.
Item {
    id: filters

    required property QtObject controller
    readonly property QtObject library: controller.library
    readonly property bool inRow: LibraryListRules.filtersFitInRow(width, pill.implicitWidth)

    implicitHeight: inRow ? Math.max(pill.implicitHeight, picker.implicitHeight, search.implicitHeight)
                          : pill.implicitHeight + picker.implicitHeight + search.implicitHeight + 20

    // The playlist menu's pill.
    Item {
        id: pill
        objectName: "playlistMenu"
        implicitWidth: 156
        implicitHeight: pillCard.implicitHeight
        width: implicitWidth
        height: implicitHeight
        x: 0
        y: filters.inRow ? (filters.height - height) / 2 : 0
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: "Playlist"

        GlassCard {
            id: pillCard
            radius: 22
            width: 156
            implicitHeight: pillRow.implicitHeight + 18
            Rectangle {
                width: pillCard.width
                height: pillCard.height
                radius: 22
                color: pillArea.pressed ? Theme.pressedFill : pillArea.containsMouse ? Theme.hoverFill : "transparent"
            }
            Row {
                id: pillRow
                x: 14
                y: 9
                width: 128
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "music.note.list"
                    size: Math.round(Theme.subheadline.pixelSize * 1.1)
                }
                Text {
                    objectName: "playlistTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillRow.width - 16 - Theme.subheadline.pixelSize * 1.1 - chevron.width
                    text: filters.controller.playlistTitle
                    textFormat: Text.PlainText
                    font: Theme.font("subheadline", Font.Medium)
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Symbol {
                    id: chevron
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.down"
                    size: Math.round(Theme.caption2.pixelSize * 0.9)
                    color: Theme.secondary
                }
            }
        }
        MouseArea {
            id: pillArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: playlistMenu.popup(pill, 0, pill.height + 4)
        }
        Menu {
            id: playlistMenu
            objectName: "playlistChoices"
            Repeater {
                model: filters.controller.playlistChoices
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.label
                    checkable: true
                    checked: (filters.library ? filters.library.playlistID : "") === modelData.id
                    onTriggered: filters.controller.setPlaylist(modelData.id)
                }
            }
        }
    }

    // The status picker: three segments, "All", "Wishlist", "Owned".
    Rectangle {
        id: picker
        objectName: "statusPicker"
        implicitWidth: 260
        implicitHeight: 28
        width: 260
        height: implicitHeight
        x: filters.inRow ? pill.width + 12 : 0
        y: filters.inRow ? (filters.height - height) / 2 : pill.height + 10
        radius: 7
        color: Theme.quaternary
        Accessible.name: "Status"

        Rectangle {
            width: (picker.width - 4) / 3
            height: picker.height - 4
            x: 2 + filters.controller.filterIndex * width
            y: 2
            radius: 5.5
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.18) : "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.1)
            Behavior on x { NumberAnimation { duration: Motion.duration(0.2); easing.type: Easing.OutCubic } }
        }
        Row {
            anchors.fill: parent
            anchors.margins: 2
            Repeater {
                model: ["All", "Wishlist", "Owned"]
                delegate: Item {
                    required property string modelData
                    required property int index
                    width: (picker.width - 4) / 3
                    height: picker.height - 4
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData
                        font: Theme.font("subheadline", parent.index === filters.controller.filterIndex ? Font.DemiBold : Font.Normal)
                        color: Theme.primary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: filters.controller.filterIndex = parent.index
                    }
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                }
            }
        }
    }

    // The search field.
    Rectangle {
        id: search
        objectName: "searchField"
        implicitHeight: field.implicitHeight + 12
        width: filters.inRow ? Math.max(160, Math.min(240, filters.width - pill.width - picker.width - 24))
                             : Math.min(240, filters.width)
        height: implicitHeight
        x: filters.inRow ? filters.width - width : 0
        y: filters.inRow ? (filters.height - height) / 2 : picker.y + picker.height + 10
        radius: height / 2
        color: Theme.opacity(Theme.quaternary, 0.6 * Theme.quaternary.a)

        Symbol {
            id: glass
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            size: Theme.body.pixelSize
            color: Theme.secondary
        }
        TextField {
            id: field
            objectName: "searchInput"
            anchors.left: glass.right
            anchors.leftMargin: 6
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.rightMargin: clear.visible ? 6 : 10
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: qsTr("Search title or artist")
            placeholderTextColor: Theme.secondary
            color: Theme.primary
            font: Theme.body
            background: null
            padding: 0
            text: filters.library ? filters.library.search : ""
            onTextEdited: if (filters.library) filters.library.search = text
            selectByMouse: true
        }
        Symbol {
            id: clear
            objectName: "clearSearch"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: filters.library !== null && filters.library.search !== ""
            name: "xmark.circle.fill"
            size: Theme.body.pixelSize
            color: Theme.secondary
            Accessible.role: Accessible.Button
            Accessible.name: "Clear search"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: if (filters.library) filters.library.search = ""
            }
        }
    }
}
