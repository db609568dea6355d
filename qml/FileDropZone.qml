import QtQuick
import Murvane.Screens

// Makes the area a drop target for files when `purpose` is DropPurpose.Identify or
// DropPurpose.Library (DropPurpose.None takes no drops). While a drag with files hovers, a
// full-size placeholder says what the drop will do. `perform(urls)` gets only the dropped file
// URLs, in order, and answers whether it took them.
Item {
    id: zone
    property int purpose: DropPurpose.None
    property var perform: function(urls) { return false; }
    readonly property bool targeted: dropArea.containsDrag && zone.purpose !== DropPurpose.None

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => { drag.accepted = zone.purpose !== DropPurpose.None; }
        onDropped: drop => {
            const taken = zone.take(drop.urls);
            drop.accepted = taken;
            if (taken)
                drop.acceptProposedAction();
        }
    }

    // Hands the file URLs among `urls` to `perform`; a view without a purpose takes nothing.
    function take(urls) {
        if (zone.purpose === DropPurpose.None)
            return false;
        return zone.perform(DropPurpose.fileUrls(urls));
    }

    Item {
        id: placeholder
        objectName: "dropPlaceholder"
        anchors.fill: parent
        enabled: false // never takes the drop or a click itself
        opacity: zone.targeted ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.15); easing.type: Easing.OutQuad } }

        Rectangle {
            anchors.fill: parent
            color: Theme.ultraThinMaterial
        }
        Rectangle {
            objectName: "dropFrame"
            anchors.fill: parent
            anchors.margins: 16
            radius: 28
            color: Theme.opacity(Theme.accent, 0.1)
        }
        DashedFrame {
            anchors.fill: parent
            anchors.margins: 16
            radius: 28
            colour: Theme.accent
        }
        Column {
            anchors.centerIn: parent
            width: Math.max(0, parent.width - 80)
            spacing: 14
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: DropPurpose.symbol(zone.purpose)
                size: 64
                color: Theme.accent
            }
            Text {
                objectName: "dropTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: DropPurpose.title(zone.purpose)
                font: Theme.font("largeTitle", Font.DemiBold)
                color: Theme.primary
            }
            Text {
                objectName: "dropSubtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: DropPurpose.subtitle(zone.purpose)
                font: Theme.title3
                color: Theme.secondary
            }
        }
    }
}
