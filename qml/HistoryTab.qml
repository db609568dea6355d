import QtQuick

// The history tab: every attempt of this computer and of the account, newest first.
AmbientTab {
    property QtObject view: null

    Text {
        anchors.centerIn: parent
        text: "Nothing yet"
        font: Theme.title3
        color: Theme.secondary
    }
}
