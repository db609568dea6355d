import QtQuick

// The card of a file being identified: a shimmering film tile, the file's name, two shimmering
// lines and the status of the work ("Working…" until there is one).
GlassCard {
    id: card
    property string name
    property string statusText: "Working…"
    property real statusProgress: -1
    property bool statusRunning: true

    radius: 22
    implicitWidth: 400
    implicitHeight: content.implicitHeight + 20

    Row {
        id: content
        x: 10
        y: 10
        width: card.width - 20
        spacing: 12

        // Each shimmer lies over its shape as a sibling: inside it, it would be part of the
        // picture it masks by.
        Item {
            width: 68
            height: 68
            Rectangle {
                id: tile
                anchors.fill: parent
                radius: 16
                color: Theme.opacity(Theme.secondary, 0.2 * Theme.secondary.a)
                Symbol {
                    anchors.centerIn: parent
                    name: "film"
                    size: Math.round(Theme.font("title2").pixelSize)
                    color: Theme.secondary
                }
            }
            Shimmer { objectName: "tileShimmer"; anchors.fill: parent; source: tile }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 80
            spacing: 8
            Text {
                objectName: "placeholderName"
                width: parent.width
                text: card.name
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item {
                width: 150; height: 10
                Rectangle {
                    id: lineOne
                    anchors.fill: parent
                    radius: 5
                    color: Theme.opacity(Theme.secondary, 0.2 * Theme.secondary.a)
                }
                Shimmer { anchors.fill: parent; source: lineOne }
            }
            Item {
                width: 90; height: 10
                Rectangle {
                    id: lineTwo
                    anchors.fill: parent
                    radius: 5
                    color: Theme.opacity(Theme.secondary, 0.2 * Theme.secondary.a)
                }
                Shimmer { anchors.fill: parent; source: lineTwo }
            }
            DeepSearchStatusLine {
                width: parent.width
                text: card.statusText
                progress: card.statusProgress
                isRunning: card.statusRunning
                tint: Theme.secondary
            }
        }
    }
}
