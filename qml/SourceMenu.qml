import QtQuick
import QtQuick.Controls.Basic

// The menu that chooses the live audio source. `model` is the listen tab's model (its
// `preference`, `sourceTitle`, `sourceSymbol` and `isListening`). Choosing an entry only sets the
// preference; the next listen uses it.
Item {
    id: sourceMenu
    required property QtObject model

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    enabled: !model.isListening
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Audio source"

    ControlPill {
        id: pill
        title: sourceMenu.model.sourceTitle
        symbol: sourceMenu.model.sourceSymbol
        trailing: "chevron.down"
        hovered: area.containsMouse
        pressed: area.pressed
    }
    MouseArea {
        id: area
        objectName: "sourceMenuArea"
        anchors.fill: pill
        hoverEnabled: true
        onClicked: popup.open()
    }

    Menu {
        id: popup
        objectName: "sourcePopup"
        y: pill.height + 4
        MenuItem {
            text: "Source"
            enabled: false
            font: Theme.font("caption", Font.DemiBold)
        }
        Repeater {
            model: 3
            MenuItem {
                required property int index
                objectName: "sourceEntry" + index
                text: sourceMenu.model.entryText(index)
                icon.source: Icons.url(sourceMenu.model.entrySymbol(index))
                icon.color: Theme.primary
                checkable: true
                checked: sourceMenu.model.preference === index
                onTriggered: sourceMenu.model.preference = index
            }
        }
    }
}
