import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// One buy link of the track sheet: the store's picture, name, "direct" for an exact product page,
// the match percentage and the resolved title; a click opens the page. A resolved link also
// offers "search", the store's own search.
Item {
    id: row

    required property string storeName
    required property string target
    required property string imageSource
    required property bool showsDirect
    required property string percentText
    required property string percentTone
    required property string detailText
    required property string searchTarget

    implicitHeight: Math.max(48, texts.implicitHeight + 8)

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: mainArea.pressed ? Theme.pressedFill : mainArea.containsMouse ? Theme.hoverFill : "transparent"
    }

    ArtworkView {
        id: picture
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        url: row.imageSource
        size: 40
        radius: 6
    }
    Column {
        id: texts
        anchors.left: picture.right
        anchors.leftMargin: 10
        anchors.right: searchButton.visible ? searchButton.left : parent.right
        anchors.rightMargin: searchButton.visible ? 10 : 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 6
            Text {
                objectName: "storeName"
                text: row.storeName
                textFormat: Text.PlainText
                font: Theme.font("subheadline", Font.Medium)
                color: Theme.primary
            }
            Text {
                objectName: "directText"
                visible: row.showsDirect
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("direct")
                font: Theme.caption2
                color: Theme.accent
            }
            Text {
                objectName: "percentText"
                visible: row.percentText !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: row.percentText
                font: Theme.font("caption2", Font.DemiBold)
                color: row.percentTone === "green" ? Theme.green : row.percentTone === "orange" ? Theme.orange : Theme.secondary
            }
        }
        Text {
            objectName: "detailText"
            visible: row.detailText !== ""
            width: parent.width
            text: row.detailText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    MouseArea {
        id: mainArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: searchButton.visible ? searchButton.left : parent.right
        hoverEnabled: true
        cursorShape: row.target !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (row.target !== "") LinkOpener.openWeb(row.target)
    }
    Text {
        id: searchButton
        objectName: "searchButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: row.searchTarget !== ""
        text: qsTr("search")
        font: Theme.caption
        color: searchArea.containsMouse ? Theme.primary : Theme.secondary
        MouseArea {
            id: searchArea
            anchors.fill: parent
            anchors.margins: -6
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: LinkOpener.openWeb(row.searchTarget)
        }
    }
}
