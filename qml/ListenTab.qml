import QtQuick
import QtQuick.Controls.Basic

// Stand-in of the listen tab: a button that starts and stops listening and the matcher's status
// line. `view` is the window's ContentView (matcher, players, file intake).
AmbientTab {
    id: tab
    property QtObject view: null
    readonly property QtObject matcher: view ? view.matcher : null

    Column {
        anchors.centerIn: parent
        spacing: 16

        Button {
            objectName: "listenButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.matcher && tab.matcher.isListening ? "Stop" : "Listen"
            font: Theme.title3
            onClicked: {
                if (!tab.matcher)
                    return;
                if (tab.matcher.isListening)
                    tab.view.stopListening();
                else
                    tab.matcher.start();
            }
        }
        Text {
            objectName: "statusLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.matcher ? tab.matcher.statusLine : ""
            font: Theme.callout
            color: Theme.secondary
        }
    }
}
