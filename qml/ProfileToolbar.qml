import QtQuick

// Stand-in of the account controls above a tab: the profile name when signed in. `auth` is the
// account model, `view` the window's ContentView.
Item {
    property QtObject auth: null
    property QtObject view: null
    implicitWidth: name.implicitWidth
    implicitHeight: name.implicitHeight

    Text {
        id: name
        text: parent.auth && parent.auth.hasProfile ? parent.auth.profileName : ""
        font: Theme.callout
        color: Theme.secondary
    }
}
