import QtQuick

// Stand-in of the row of one attempt in the history list: the title and the line below it.
// `attempt` is the row's attempt (the list model's "attempt" role); `title`, `detail` and
// `symbol` are the list model's texts; `view` is the window's ContentView, `preview`, `source`
// and `list` the players and the Spotify list model.
GlassCard {
    id: row
    property var attempt
    property string title
    property string detail
    property string symbol
    property QtObject view: null
    property QtObject preview: null
    property QtObject source: null
    property QtObject list: null

    radius: 24
    implicitHeight: 64

    Row {
        x: 16
        height: row.height
        spacing: 10
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: row.symbol
            size: 18
            color: Theme.secondary
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "attemptTitle"
                text: row.title
                font: Theme.font("subheadline", Font.DemiBold)
                color: Theme.primary
                width: row.width - 60
                elide: Text.ElideMiddle
            }
            Text {
                text: row.detail
                font: Theme.caption
                color: Theme.secondary
            }
        }
    }
}
