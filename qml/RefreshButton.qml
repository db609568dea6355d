import QtQuick
import QtQuick.Controls.Basic

// The round refresh button of a tab's toolbar: the circling arrows, 28 px, with a hover and a
// pressed fill. Its tab gives F5 and Ctrl+R the same action.
AbstractButton {
    id: button
    width: 28
    height: 28
    hoverEnabled: true
    Accessible.name: "Refresh"
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: "Refresh (F5)"
    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Theme.pressedFill : (button.hovered ? Theme.hoverFill : "transparent")
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: "arrow.triangle.2.circlepath"
            size: 16
            color: Theme.secondary
        }
    }
}
