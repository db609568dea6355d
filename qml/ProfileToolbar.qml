import QtQuick
import Murvane.Screens

// The toolbar of a tab: the title block on the leading side and the account menu on the trailing
// side (only while signed in). `auth` is the account model, `view` the window's ContentView;
// `profileMenu` is the window's ProfileMenuModel, which keeps the deletion state so that its alert
// outlives the menu (without one the toolbar keeps its own).
Item {
    id: toolbar

    property QtObject auth: null
    property QtObject view: null
    property QtObject profileMenu: null
    readonly property QtObject menu: profileMenu ? profileMenu : ownMenu
    // Narrow windows hide the name beside the avatar.
    readonly property bool compact: width < 560

    implicitHeight: Math.max(titleBlock.implicitHeight, account.implicitHeight) + 12
    height: implicitHeight

    ProfileMenuModel {
        id: ownMenu
        auth: toolbar.profileMenu ? null : toolbar.auth
    }

    AppTitleView {
        id: titleBlock
        objectName: "titleBlock"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        versionText: toolbar.menu.versionText
    }
    ProfileMenu {
        id: account
        objectName: "accountMenu"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        menu: toolbar.menu
        compact: toolbar.compact
    }
}
