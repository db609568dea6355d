import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The slim card above the window's content that shows what the update model has published: an
// offer with its buttons, a running install with a spinner, or a problem. It takes no room when
// the model has nothing to say. It also holds the manual check's modal alert, which the model
// opens through `alert`. `updates` is the application's update model (null until there is one).
Item {
    id: banner

    property QtObject updates: null
    // The window's content the card's material blurs (optional).
    property Item backdrop: null

    readonly property alias presenter: presenter
    readonly property alias alert: alert

    implicitHeight: presenter.shown ? card.height + 8 : 0
    height: implicitHeight
    clip: !presenter.shown

    Accessible.name: "updateBanner"
    Accessible.role: Accessible.AlertMessage

    UpdateBannerPresenter {
        id: presenter
        model: banner.updates as AppUpdateModel
    }

    UpdateAlert {
        id: alert
        model: banner.updates as AppUpdateModel
        onOpenChanged: {
            if (open) {
                // The alert brings the application to the front, as a system alert does.
                const window = banner.Window.window;
                if (window) {
                    window.show();
                    window.raise();
                    window.requestActivate();
                }
                dialog.open();
            } else {
                dialog.close();
            }
        }
    }

    GlassCard {
        id: card
        objectName: "updateBannerCard"
        visible: presenter.shown
        radius: 20
        backdrop: banner.backdrop
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        y: 8
        height: row.implicitHeight + 16

        Row {
            id: row
            x: 14
            y: 8
            width: card.width - 28
            spacing: 8

            // The small activity indicator: eight spokes turning.
            Item {
                id: spinner
                objectName: "updateSpinner"
                visible: presenter.spinning
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter

                Repeater {
                    model: 8
                    Rectangle {
                        required property int index
                        x: 7
                        y: 0
                        width: 2
                        height: 5
                        radius: 1
                        color: Theme.primary
                        opacity: 0.2 + 0.8 * index / 7
                        transform: Rotation { origin.x: 1; origin.y: 8; angle: index * 45 }
                    }
                }
                RotationAnimation on rotation {
                    running: spinner.visible && !Motion.reduced
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }

            Text {
                id: headline
                objectName: "updateHeadline"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - (spinner.visible ? spinner.width + row.spacing : 0)
                       - (buttons.visible ? buttons.width + row.spacing : 0) - 4
                text: presenter.headline
                font: Theme.footnote
                color: Theme.primary
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                fontSizeMode: Text.Fit
                minimumPixelSize: Math.max(1, Math.floor(Theme.footnote.pixelSize * 0.8))
                height: Math.min(implicitHeight, Math.ceil(Theme.footnote.pixelSize * 1.4 * 2))
                verticalAlignment: Text.AlignVCenter
            }

            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                visible: !presenter.spinning
                spacing: 8

                GlassButton {
                    objectName: "updateAcceptButton"
                    visible: presenter.acceptTitle !== ""
                    prominent: true
                    text: presenter.acceptTitle
                    font: Theme.footnote
                    implicitHeight: 22
                    leftPadding: 10
                    rightPadding: 10
                    onClicked: presenter.accept()
                }
                GlassButton {
                    objectName: "updateDismissButton"
                    visible: presenter.dismissTitle !== ""
                    prominent: false
                    palette.buttonText: Theme.primary
                    text: presenter.dismissTitle
                    font: Theme.footnote
                    implicitHeight: 22
                    leftPadding: 10
                    rightPadding: 10
                    onClicked: presenter.dismiss()
                }
            }
        }
    }

    // The manual check's alert: modal over the whole window, its first button the default.
    Dialog {
        id: dialog
        objectName: "updateAlert"
        // The banner sits at the top-left of the window's content and spans its width: centre
        // the alert in that content.
        x: Math.round((banner.width - width) / 2)
        y: Math.round(((banner.parent ? banner.parent.height : 0) - height) / 2)
        height: alertColumn.implicitHeight + topPadding + bottomPadding
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min(420, banner.width - 48)
        padding: 20
        // Closed by Escape: the same as the last button ("Not now", or the only "OK").
        onRejected: alert.answer(-1)

        background: Rectangle {
            radius: 12
            color: Theme.windowBackground
            border.width: 0.5
            border.color: Theme.tertiary
        }

        contentItem: Column {
            id: alertColumn
            spacing: 10

            Text {
                objectName: "updateAlertMessage"
                width: parent.width
                text: alert.messageText
                font: Theme.headline
                color: Theme.primary
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "updateAlertInformative"
                width: parent.width
                visible: text !== ""
                text: alert.informativeText
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.WordWrap
            }
            Row {
                x: parent.width - width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                topPadding: 6

                Repeater {
                    model: alert.buttons

                    GlassButton {
                        required property int index
                        required property string modelData
                        objectName: "updateAlertButton" + index
                        text: modelData
                        prominent: index === 0
                        palette.buttonText: Theme.primary
                        font: Theme.body
                        leftPadding: 14
                        rightPadding: 14
                        focus: index === 0
                        onClicked: alert.answer(index)
                    }
                }
            }
        }
    }
}
