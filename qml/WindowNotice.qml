import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// The window's notice: one line across the top of the window when something could not be handed
// to the desktop (a link nothing opened, a browser that did not start) or a link was refused. It
// lies above every sheet and dialog, on an opaque card so that nothing under it mixes with its
// text, and goes by itself after a few seconds or with its close button. `view` is the window's
// ContentView.
Popup {
    id: notice
    required property QtObject view
    readonly property string text: view ? view.notice : ""

    parent: T.Overlay.overlay
    // Above the sheets and dialogs that open before it; it takes no focus and closes only when
    // the notice is over, so it changes nothing of what is under it.
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: null
    x: Math.round((parent.width - width) / 2)
    y: 12
    width: Math.min(parent.width - 40, 560)
    height: card.height
    visible: text !== ""

    Rectangle {
        id: card
        objectName: "noticeCard"
        width: parent.width
        height: Math.max(44, line.implicitHeight + 24)
        radius: 14
        color: Theme.windowBackground
        border.width: 0.5
        border.color: Theme.tertiary
        layer.enabled: true
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, 0.18)
            radius: 16
            samples: 33
            verticalOffset: 4
            transparentBorder: true
        }

        Symbol {
            id: mark
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            size: 16
            color: Theme.orange
        }
        Text {
            id: line
            objectName: "noticeText"
            anchors.left: mark.right
            anchors.leftMargin: 10
            anchors.right: close.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: notice.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.callout
            color: Theme.primary
        }
        AbstractButton {
            id: close
            objectName: "noticeClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            Accessible.name: "Close"
            onClicked: notice.view.dismissNotice()
            background: Rectangle {
                radius: width / 2
                color: close.pressed ? Theme.pressedFill : (close.hovered ? Theme.hoverFill : "transparent")
            }
            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 12
                    color: Theme.secondary
                }
            }
        }
    }
}
