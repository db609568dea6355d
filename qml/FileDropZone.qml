import QtQuick
import Qt5Compat.GraphicalEffects
import Murvane.Screens

// Makes the area a drop target for files when `purpose` is DropPurpose.Identify or
// DropPurpose.Library (DropPurpose.None takes no drops). While a drag with files hovers, a
// full-size placeholder says what the drop will do. `perform(urls)` gets only the dropped file
// URLs, in order, and answers whether it took them.
//
// The placeholder covers the content under the tab's toolbar (`contentTop` from the top), and its
// material blurs `backdrop` (the content, drawn behind the zone and lying exactly under it) so that
// its texts stay readable over cards and rows.
Item {
    id: zone
    property int purpose: DropPurpose.None
    property var perform: function(urls) { return false; }
    property real contentTop: 0
    property Item backdrop: null
    readonly property bool targeted: dropArea.containsDrag && zone.purpose !== DropPurpose.None
    // The URLs the drag carried when it entered (a copy: the event goes with its handler).
    property var offered: []

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => {
            drag.accepted = zone.purpose !== DropPurpose.None;
            zone.offered = drag.accepted ? Array.from(drag.urls) : [];
        }
        onExited: zone.offered = []
        // The drop takes the URLs read when the drag entered, while its source was surely there
        // to answer. Read again now, they come from a source that may be ending: a program that
        // quits as soon as its drag ends answers nothing, and the window would hang for seconds
        // waiting for it. Only a drag that carried no URL then is read again.
        onDropped: drop => {
            const taken = zone.take(zone.offered.length > 0 ? zone.offered : drop.urls);
            zone.offered = [];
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
        anchors.topMargin: zone.contentTop
        enabled: false // never takes the drop or a click itself
        opacity: zone.targeted ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.15); easing.type: Easing.OutQuad } }

        // The ultra-thin material: the content under the placeholder, blurred, under the
        // material's tint. Drawn only while the placeholder shows.
        ShaderEffectSource {
            id: backdropSource
            anchors.fill: parent
            visible: false
            live: placeholder.visible
            sourceItem: placeholder.visible ? zone.backdrop : null
            sourceRect: Qt.rect(0, zone.contentTop, placeholder.width, placeholder.height)
        }
        FastBlur {
            objectName: "dropBlur"
            anchors.fill: parent
            visible: zone.backdrop !== null
            source: backdropSource
            radius: 64
        }
        Rectangle {
            objectName: "dropMaterial"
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
