import QtQuick

// A tab's content filling all the space it is given, over the ambient background.
Item {
    default property alias content: holder.data

    AmbientBackground {
        anchors.fill: parent
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
