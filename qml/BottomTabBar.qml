import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The floating bar of the four tab buttons at the bottom of the window. `selection` is the
// selected tab (an AppTabs value); pressing a button emits selected(tab) and nothing else.
Item {
    id: bar

    property int selection: AppTabInfo.listen
    signal selected(int tab)

    implicitWidth: card.width
    implicitHeight: card.height + 8

    GlassCard {
        id: card
        objectName: "tabBarCard"
        radius: 30
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        width: buttons.implicitWidth + 10
        height: buttons.implicitHeight + 10

        Row {
            id: buttons
            x: 5
            y: 5
            spacing: 4

            Repeater {
                model: AppTabInfo.all

                AbstractButton {
                    id: button
                    required property int modelData
                    readonly property bool isSelected: bar.selection === modelData
                    readonly property color tint: isSelected ? Theme.accent : Theme.secondary

                    objectName: AppTabInfo.identifierOf(modelData)
                    width: 96
                    height: 44
                    checkable: false
                    Accessible.name: AppTabInfo.titleOf(modelData)
                    Accessible.role: Accessible.PageTab
                    Accessible.selected: isSelected
                    onClicked: bar.selected(modelData)

                    background: Rectangle {
                        objectName: "capsule"
                        radius: height / 2
                        color: button.isSelected ? Theme.opacity(Theme.accent, 0.14)
                                                 : (button.pressed ? Theme.pressedFill
                                                                   : (button.hovered ? Theme.hoverFill : "transparent"))
                    }
                    contentItem: Item {
                        Column {
                            anchors.centerIn: parent
                            spacing: 2
                            Symbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: AppTabInfo.symbolOf(button.modelData)
                                size: 18
                                color: button.tint
                            }
                            Text {
                                objectName: "title"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: AppTabInfo.titleOf(button.modelData)
                                font: Theme.font("caption2", Font.Medium)
                                color: button.tint
                            }
                        }
                    }
                }
            }
        }
    }
}
