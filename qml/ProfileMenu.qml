import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Murvane.Screens

// The account menu: avatar and name; entries for the name, "Sign out" and "Delete account…",
// which asks first. Absent while signed out. The failure alert is the window's (DeleteAccountAlert).
Item {
    id: account

    required property QtObject menu
    property bool compact: false

    visible: menu.isSignedIn
    implicitWidth: visible ? label.implicitWidth + 12 : 0
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: menu.avatarLabel

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: area.pressed ? Theme.pressedFill : area.containsMouse ? Theme.hoverFill : "transparent"
    }
    Row {
        id: label
        x: 6
        y: 2
        spacing: 8
        AvatarView {
            objectName: "avatar"
            anchors.verticalCenter: parent.verticalCenter
            size: 28
            source: account.menu.avatarSource
            initials: account.menu.initials
            label: account.menu.avatarLabel
        }
        Text {
            objectName: "accountName"
            anchors.verticalCenter: parent.verticalCenter
            visible: account.menu.showsNameBeside(account.compact, account.menu.hasName)
            text: account.menu.name
            textFormat: Text.PlainText
            font: Theme.font("subheadline", Font.Medium)
            color: Theme.primary
            maximumLineCount: 1
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: popup.popup(account, account.width - popup.width, account.height + 4)
    }

    Menu {
        id: popup
        objectName: "accountPopup"
        MenuItem {
            objectName: "nameEntry"
            visible: account.menu.hasName
            height: visible ? implicitHeight : 0
            enabled: false
            text: account.menu.name
        }
        MenuItem {
            objectName: "signOutEntry"
            text: qsTr("Sign out")
            icon.source: Icons.url("rectangle.portrait.and.arrow.right")
            icon.width: 16
            icon.height: 16
            icon.color: Theme.red
            palette.windowText: Theme.red
            onTriggered: account.menu.signOut()
        }
        MenuItem {
            objectName: "deleteEntry"
            text: qsTr("Delete account…")
            icon.source: Icons.url("trash")
            icon.width: 16
            icon.height: 16
            icon.color: Theme.red
            palette.windowText: Theme.red
            onTriggered: confirm.open()
        }
    }

    Dialog {
        id: confirm
        objectName: "deleteConfirmation"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        title: qsTr("Delete your account?")
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("This permanently deletes your Murvane account and everything stored for it. It cannot be undone. Audio files on your own device are not touched.")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmDelete"
                text: qsTr("Delete account")
                palette.buttonText: Theme.red
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    confirm.close();
                    account.menu.deleteAccount();
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: confirm.close()
            }
        }
    }
}
