import QtQuick

// Stand-in of the update banner: takes no room until the update model exists and has an offer.
// `updates` is the application's update model (null until there is one).
Item {
    property QtObject updates: null
    implicitHeight: 0
    height: implicitHeight
}
