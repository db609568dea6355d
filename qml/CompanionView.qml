import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvane.Screens

// The "Local folder" tab: the music folder the companion serves and the companion's state, as a
// grouped form. `companion` is the companion controller, `view` the window's ContentView. Every
// text and rule comes from the controller.
AmbientTab {
    id: tab
    property QtObject view: null
    property QtObject companion: null
    readonly property bool enabledCompanion: companion !== null && companion.isEnabled

    component SectionHeader: Text {
        font: Theme.font("subheadline", Font.DemiBold)
        color: Theme.secondary
        leftPadding: 12
    }
    component Footer: Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font: Theme.footnote
        color: Theme.secondary
        leftPadding: 12
        rightPadding: 12
    }
    component Section: GlassCard {
        default property alias rows: column.data
        Layout.fillWidth: true
        radius: 12
        implicitHeight: column.implicitHeight + 20
        ColumnLayout {
            id: column
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 10
        }
    }
    component LabelledRow: RowLayout {
        property alias label: labelText.text
        default property alias value: valueHolder.data
        Layout.fillWidth: true
        spacing: 12
        Text {
            id: labelText
            font: Theme.body
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        Item {
            id: valueHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    // The toolbar across the top, as on the other tabs: the title block on the leading side, the
    // account menu on the trailing side.
    ProfileToolbar {
        id: toolbar
        objectName: "profileToolbar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        auth: tab.view ? tab.view.auth : null
        view: tab.view
        z: 1
    }

    // The form scrolls below the toolbar; the indicator shows there is more below the tab bar.
    Flickable {
        id: flick
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: 14
        contentHeight: form.implicitHeight + 40
        clip: true
        ScrollIndicator.vertical: ScrollIndicator { objectName: "formScrollIndicator" }

        ColumnLayout {
            id: form
            objectName: "companionForm"
            width: ScreenLayout.readableWidth(flick.width - 32, 640)
            x: (flick.width - width) / 2
            y: 0
            spacing: 8

            SectionHeader { text: "Music folder" }
            Section {
                LabelledRow {
                    label: "Folder"
                    TextEdit {
                        objectName: "folderValue"
                        readOnly: true
                        selectByMouse: true
                        text: tab.companion ? tab.companion.folderRowText : "Nothing chosen yet"
                        font: Theme.body
                        color: Theme.secondary
                        width: Math.min(implicitWidth, form.width - 120)
                        wrapMode: TextEdit.WrapAnywhere
                    }
                }
                GlassButton {
                    objectName: "chooseFolderButton"
                    text: "Choose folder\u2026"
                    onClicked: tab.companion.chooseFolder()
                }
                // Why the folder is not served, or why a chosen one was not taken.
                Text {
                    objectName: "folderNote"
                    visible: text !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: tab.companion && tab.companion.folderNoteText ? tab.companion.folderNoteText : ""
                    font: Theme.body
                    color: Theme.red
                }
                Text {
                    visible: tab.companion !== null && tab.companion.isSandboxed
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "This sandboxed build can only reach the folder you choose here. A build installed without a sandbox can use any folder."
                    font: Theme.footnote
                    color: Theme.secondary
                }
            }
            Footer {
                text: "This is your own library on this computer. Synchronize it with your Spotify library to track which songs you own and which you still want. Drag and drop music files onto the Library to fill the folder: each file is matched to your tracks automatically and marks the track as owned. Tracks you own play from the file in this folder first."
            }

            SectionHeader { text: "Companion"; Layout.topMargin: 12 }
            Section {
                LabelledRow {
                    label: "Companion for the website"
                    Switch {
                        objectName: "companionSwitch"
                        checked: tab.enabledCompanion
                        // The controller sets the state; the switch only asks.
                        onToggled: {
                            const wanted = checked;
                            checked = Qt.binding(() => tab.enabledCompanion);
                            tab.companion.setEnabled(wanted);
                        }
                    }
                }
            }
            Footer {
                visible: !tab.enabledCompanion
                text: "The companion is a small server inside this app. It lets " + (tab.companion ? tab.companion.siteHost : "")
                      + " in your browser play and manage the files in your music folder. You only need it if you use the website; the app works without it."
            }

            SectionHeader { text: "Status"; visible: tab.enabledCompanion; Layout.topMargin: 12 }
            Section {
                visible: tab.enabledCompanion
                LabelledRow {
                    label: "Server"
                    Row {
                        spacing: 6
                        readonly property color tint: tab.companion && tab.companion.isRunning ? Theme.green : Theme.red
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: tab.companion && tab.companion.isRunning ? "checkmark.circle.fill" : "xmark.circle"
                            size: 16
                            color: parent.tint
                        }
                        Text {
                            objectName: "serverValue"
                            text: tab.companion ? tab.companion.serverRowText : ""
                            font: Theme.body
                            color: parent.tint
                        }
                    }
                }
                LabelledRow {
                    label: "Website"
                    Text {
                        objectName: "websiteValue"
                        text: tab.companion ? tab.companion.websiteRowText : ""
                        font: Theme.body
                        color: Theme.secondary
                    }
                }
                Text {
                    objectName: "companionError"
                    visible: tab.companion !== null && tab.companion.error !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: tab.companion ? tab.companion.error : ""
                    font: Theme.body
                    color: Theme.red
                }
            }
            Footer {
                visible: tab.enabledCompanion
                text: "The website in your browser talks to this server to reach your music files, so keep the app running."
            }

            SectionHeader { text: "Website"; visible: tab.enabledCompanion; Layout.topMargin: 12 }
            Section {
                visible: tab.enabledCompanion
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Open " + (tab.companion ? tab.companion.siteHost : "") + " \u2192 Settings in your browser. It pairs by itself within a minute of opening the app; use the button if that window has passed."
                    font: Theme.footnote
                    color: Theme.secondary
                }
                GlassButton {
                    objectName: "pairButton"
                    text: "Pair with the website"
                    onClicked: tab.companion.openPairWindow()
                }
            }

            Section {
                visible: tab.enabledCompanion
                Layout.topMargin: 12
                LabelledRow {
                    label: "Start companion at login"
                    Switch {
                        objectName: "loginSwitch"
                        checked: tab.companion !== null && tab.companion.launchAtLogin
                        onToggled: {
                            const wanted = checked;
                            checked = Qt.binding(() => tab.companion !== null && tab.companion.launchAtLogin);
                            tab.companion.setLaunchAtLogin(wanted);
                        }
                    }
                }
            }
            Footer {
                visible: tab.enabledCompanion
                text: "Starts the companion server when you log in to this computer, so you can manage your files from the website without opening the app first."
            }
        }
    }
}
