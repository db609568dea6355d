import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The window's alert after a failed account deletion. It lives in the window, not in the account
// menu, because an expired session signs the user out (and so removes the menu) before the alert
// must show. `menu` is the window's ProfileMenuModel.
Dialog {
    id: alert

    property QtObject menu: null

    objectName: "deleteFailedAlert"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 380
    title: qsTr("Could not delete account")
    visible: menu !== null && menu.deleteFailed
    closePolicy: Popup.CloseOnEscape
    onClosed: if (menu) menu.dismissAlert()

    Label {
        objectName: "alertMessage"
        width: parent.width
        wrapMode: Text.WordWrap
        text: alert.menu ? alert.menu.alertMessage : ""
    }
    footer: DialogButtonBox {
        Button {
            objectName: "alertOK"
            text: qsTr("OK")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: alert.close()
        }
    }
}
