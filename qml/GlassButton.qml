import QtQuick
import QtQuick.Controls.Basic

// The style of free-standing action buttons: the bordered look, filled with the accent colour
// when `prominent`, a light neutral fill otherwise. It sets no size or font of its own.
// `symbol` is an optional component drawn before the text.
Button {
    id: button

    property bool prominent: false
    property Component symbol: null
    readonly property color accentColor: "#007aff"

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6

            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: button.symbol
                active: button.symbol !== null
            }
            Text {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button.prominent ? "white" : button.palette.buttonText
                opacity: button.enabled ? 1 : 0.5
            }
        }
    }

    background: Rectangle {
        objectName: "buttonBackground"
        implicitWidth: 64
        implicitHeight: 28
        radius: 7
        color: {
            const base = button.prominent ? button.accentColor : Qt.rgba(0.5, 0.5, 0.5, 0.16);
            return button.down ? Qt.darker(base, 1.25) : base;
        }
        border.width: button.prominent ? 0 : 0.5
        border.color: Qt.rgba(0, 0, 0, 0.12)
        opacity: button.enabled ? 1 : 0.5
    }
}
