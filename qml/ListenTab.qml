import QtQuick
import QtQuick.Controls.Basic
import Murvane.Screens

// The listen tab: the large listen button, the source and file menus, the problem line, the live
// suggestions while listening, the row of the attempt that just ended, and the listening bar at
// the bottom. While listening with nothing heard the button sits in the middle of the viewport;
// with suggestions it moves up and shrinks; from four suggestions on it lives in a bar pinned to
// the top, shrinking further as the cards scroll. One button item glides between those places.
//
// `view` is the window's ContentView; `model` reads its matcher (tests hand in a model of their
// own, fed by preview()).
Item {
    id: tab
    property QtObject view: null
    property ListenTabModel model: ListenTabModel {
        matcher: tab.view ? tab.view.matcher : null
        catalogue: tab.view ? tab.view.catalogueContents : null
    }
    readonly property QtObject preview: view ? view.preview : null
    readonly property QtObject source: view ? view.source : null
    readonly property QtObject spotifyList: view ? view.spotifyList : null
    readonly property QtObject auth: view ? view.auth : null
    // The window's account menu model (its alert outlives the menu).
    property QtObject profileMenu: null

    // The file menu's two actions: the window's file dialogs, or these signals without a window.
    signal photosRequested()
    signal filesRequested()

    // Measured values of the layout.
    property real listenScroll: 0
    // Until the button has been seen at rest (a tab made during a run), its idle place.
    property real listenButtonMidY: model.restingButtonMiddle(flick.topMargin + column.topPadding)
    readonly property real viewportHeight: flick.height
    readonly property var areas: model.areas(viewportHeight, suggestions.height)
    readonly property real bottomStackHeight: bottomStack.height
    // The content ends above the bottom stack; nothing scrolls under it.
    readonly property real bottomInset: bottomStack.height + bottomStack.anchors.bottomMargin
    // How far the content is scrolled, unclamped (listenScroll follows the pinned bar's rule).
    readonly property real contentScroll: Math.max(0, flick.contentY + flick.topMargin)
    // The toolbar's height, for the band behind it and the window's drop placeholder, which
    // starts under it.
    readonly property real toolbarHeight: toolbar.visible ? toolbar.height : 0
    readonly property var band: model.topBand(listenScroll, contentScroll, toolbarHeight)
    // While the centred button listens, the problem line starts past the backdrop's crown of
    // ticks about it, not across them.
    readonly property real crownClearance: problemLine.visible
                                           ? model.crownClearance(listenButton.diameter, viewportHeight, listenButtonMidY,
                                                                  column.spacing + problemLine.height)
                                           : 0
    // What must be read under the centred button: the problem line with its spacing.
    readonly property real belowButton: problemLine.visible ? column.spacing + crownClearance + problemLine.height : 0
    // The rows under the button move down while the drawn button (and the crown about it, while
    // the problem line shows) would reach over them.
    readonly property real buttonBottomInColumn: listenButton.y + listenButton.height + crownClearance
                                                 - (scene.y + flick.y - flick.contentY + column.y)
    // Where the topmost of them is now (they glide to new places as rows come and go).
    readonly property real rowsTop: {
        let top = Infinity;
        for (const row of [controls, problemLine, suggestionsArea, lastAttemptRow]) {
            if (row.visible)
                top = Math.min(top, row.y);
        }
        return top === Infinity ? buttonArea.y + buttonArea.height + column.spacing : top;
    }
    readonly property real rowsShift: model.rowsShift(buttonBottomInColumn, rowsTop, column.spacing,
                                                      !model.pinned || glide.running)
    // The listening state last seen, to tell a start or a stop (a plain value, not a binding that
    // could follow the model before the handler below reads it).
    property bool wasListening: false
    property bool wasSearching: false
    // The row of a run that just stopped or of a file that came in is brought into view (and kept
    // there as it grows) until the user scrolls or a run starts.
    property bool revealsLastAttempt: false
    Component.onCompleted: {
        wasListening = model.isListening;
        wasSearching = model.isDeepSearching;
    }

    clip: true

    // Everything the bars at the top lie over: the background, the backdrop and the content. The
    // material band blurs it.
    Item {
        id: scene
        objectName: "listenScene"
        anchors.fill: parent

        ListenBackground {
            anchors.fill: parent
            isListening: tab.model.isListening
        }

        // The backdrop follows the button, scaled with it.
        Loader {
            objectName: "backdropLoader"
            anchors.fill: parent
            active: tab.model.isListening
            opacity: active ? 1 : 0
            sourceComponent: ListeningBackdrop {
                objectName: "backdrop"
                sound: tab.model.sound
                centerX: listenButton.x + listenButton.width / 2
                centerY: listenButton.y + listenButton.height / 2
                scale: listenButton.diameter / 180
            }
        }

        Flickable {
            id: flick
            objectName: "listenScroll"
            anchors.fill: parent
            anchors.bottomMargin: tab.bottomInset
            clip: true
            topMargin: 18
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: null
            ScrollBar.horizontal: null

            onMovementStarted: {
                tab.revealsLastAttempt = false;
                revealScroll.stop();
            }
            onHeightChanged: Qt.callLater(tab.revealLastAttempt)
            onContentHeightChanged: Qt.callLater(tab.revealLastAttempt)

            onContentYChanged: {
                const stored = tab.model.suggestionCount >= 0
                    ? tab.model.storedScroll(contentY + topMargin, tab.listenScroll) : -1;
                if (stored >= 0)
                    tab.listenScroll = stored;
            }

            Column {
                id: column
                objectName: "contentColumn"
                width: Math.min(flick.width, 620)
                x: (flick.width - width) / 2
                topPadding: 8
                bottomPadding: 8
                spacing: 18
                // Rows that enter or leave as a run ends or a file comes in move the others smoothly.
                move: Transition { EaseInOutAnimation { properties: "y"; seconds: 0.5 } }

                // 1. The button's place: a clear space while it is pinned.
                Item {
                    id: buttonArea
                    objectName: "buttonArea"
                    width: column.width
                    height: tab.model.pinned ? 116
                            : tab.model.hasSuggestions ? tab.areas.top : tab.model.buttonDiameter
                    z: 1
                    Behavior on height { SpringNumberAnimation { response: 0.5 } }
                    onYChanged: tab.recordButtonMiddle()
                    onHeightChanged: tab.recordButtonMiddle()
                }

                // 2. The menus, while not listening.
                Row {
                    id: controls
                    objectName: "controls"
                    transform: Translate { y: tab.rowsShift }
                    visible: !tab.model.isListening
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    SourceMenu { model: tab.model }
                    FilePickMenu {
                        disabled: tab.model.isDeepSearching
                        onPhotos: tab.view ? tab.view.chooseVideo() : tab.photosRequested()
                        onFiles: tab.view ? tab.view.chooseFile() : tab.filesRequested()
                    }
                }

                // 3. The matcher's problem, if it reports one.
                Text {
                    id: problemLine
                    objectName: "problemLine"
                    transform: Translate { y: tab.rowsShift }
                    visible: tab.model.problem !== ""
                    width: column.width - 32
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: tab.model.problem
                    textFormat: Text.PlainText
                    font: Theme.footnote
                    color: Theme.secondary
                }

                // 4. The live suggestions.
                Item {
                    id: suggestionsArea
                    objectName: "suggestionsArea"
                    transform: Translate { y: tab.rowsShift }
                    visible: tab.model.isListening
                    width: column.width
                    height: visible ? Math.max(suggestions.height + (tab.model.hasSuggestions ? 0 : 36),
                                               tab.model.hasSuggestions && !tab.model.pinned ? tab.areas.bottom : 0)
                            : 0
                    LiveSuggestions {
                        id: suggestions
                        x: 16
                        y: tab.model.hasSuggestions ? 0 : 36
                        width: parent.width - 32
                        cards: tab.model.suggestions
                        player: tab.preview
                        spotifyList: tab.spotifyList
                        auth: tab.auth
                    }
                }

                // 5. The attempt that just ended (or the file being identified).
                AttemptRow {
                    id: lastAttemptRow
                    objectName: "lastAttempt"
                    transform: Translate { y: tab.rowsShift }
                    visible: tab.model.showsLastAttempt
                    x: 16
                    width: column.width - 32
                    row: tab.model.lastAttempt
                    view: tab.view
                    preview: tab.preview
                    source: tab.source
                    list: tab.spotifyList
                    opacity: visible ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: Motion.fade } }
                    onHeightChanged: Qt.callLater(tab.revealLastAttempt)
                    onVisibleChanged: Qt.callLater(tab.revealLastAttempt)
                }
            }
        }
    }

    // The resting place of the button's middle in the viewport, kept only while not listening.
    function recordButtonMiddle() {
        if (model.isListening)
            return;
        listenButtonMidY = flick.topMargin + column.topPadding + buttonArea.height / 2;
    }
    Connections {
        target: tab.model
        function onStateChanged() {
            tab.recordButtonMiddle();
            // A run that starts or stops brings the button and the menus back into view.
            const listening = tab.model.isListening;
            if (tab.model.returnsToTop(tab.wasListening, listening)) {
                flick.cancelFlick();
                flick.contentY = -flick.topMargin;
            }
            const searching = tab.model.isDeepSearching;
            if (listening)
                tab.revealsLastAttempt = false;
            else if (tab.model.revealsLastAttempt(tab.wasListening, listening, tab.wasSearching, searching))
                tab.revealsLastAttempt = true;
            tab.wasListening = listening;
            tab.wasSearching = searching;
            Qt.callLater(tab.revealLastAttempt);
        }
    }

    // Scrolls the row of the attempt into view above the bottom stack, once the column has its
    // new height (the row is the column's last).
    function revealLastAttempt() {
        if (!revealsLastAttempt || !lastAttemptRow.visible || model.isListening)
            return;
        const rowTop = column.height - column.bottomPadding - lastAttemptRow.height;
        // The menus stay in view: they may go up to the toolbar's edge, no further.
        const keepTop = controls.visible ? controls.y - toolbarHeight : Infinity;
        const target = model.revealOffset(revealScroll.running ? revealScroll.to : flick.contentY, flick.height,
                                          rowTop, lastAttemptRow.height, toolbarHeight + 8, keepTop);
        if (Math.abs(target - flick.contentY) < 1)
            return;
        revealScroll.to = target;
        revealScroll.restart();
    }
    EaseInOutAnimation {
        id: revealScroll
        target: flick
        property: "contentY"
        seconds: 0.35
    }

    // The material behind the pinned button, fading out downwards and in with scrolling: the
    // cards scroll under it blurred.
    MaterialBand {
        objectName: "pinnedBar"
        visible: tab.model.pinned
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        backdrop: scene
        solid: tab.band.solid
        fade: tab.band.fade
        opacity: tab.band.opacity
    }
    // Without the pinned bar, the same material behind the toolbar once content scrolls under it.
    MaterialBand {
        objectName: "toolbarBand"
        visible: !tab.model.pinned
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        backdrop: scene
        solid: tab.band.solid
        fade: tab.band.fade
        opacity: tab.band.opacity
    }

    // The tab's toolbar: the title block and, while signed in, the account menu, over the top of
    // the content on both sides of the button.
    ProfileToolbar {
        id: toolbar
        objectName: "listenToolbar"
        visible: tab.view !== null
        anchors.top: parent.top
        width: parent.width
        auth: tab.auth
        view: tab.view
        profileMenu: tab.profileMenu
    }

    // The one listen button, in the content column or pinned at the top.
    ListenButton {
        id: listenButton
        objectName: "listenButton"
        model: tab.model
        onStopPressed: tab.view ? tab.view.stopListening() : tab.model.toggleListening()
        readonly property real target: tab.model.pinned ? tab.model.pinnedDiameter(tab.listenScroll)
                                                        : tab.model.buttonDiameter
        diameter: target
        x: (tab.width - width) / 2
        // In the column: the middle of the button area, moved to the viewport's middle while
        // listening without suggestions; pinned: 8 points below the top.
        readonly property real offset: tab.model.buttonCentered
                                       ? tab.model.centredOffset(tab.viewportHeight, tab.listenButtonMidY,
                                                                 tab.model.buttonDiameter, tab.belowButton)
                                       : 0
        readonly property real inColumn: scene.y + flick.y - flick.contentY + column.topPadding
                                         + (buttonArea.height - diameter) / 2 + buttonOffsetAnimated
        property real buttonOffsetAnimated: offset
        Behavior on buttonOffsetAnimated { SpringNumberAnimation { response: 0.7 } }
        y: tab.model.pinned ? 8 : inColumn
        Behavior on diameter { SpringNumberAnimation { response: tab.model.pinned ? 0.2 : 0.5 } }
        Behavior on y {
            enabled: glide.running
            SpringNumberAnimation { response: 0.5 }
        }
        Timer { id: glide; interval: 500 }
        Connections {
            target: tab.model
            function onStateChanged() {
                if (listenButton.wasPinned !== tab.model.pinned) {
                    listenButton.wasPinned = tab.model.pinned;
                    glide.restart();
                }
            }
        }
        property bool wasPinned: false
    }

    // The bottom stack: the listening bar with its hint toast, and the mini player.
    Column {
        id: bottomStack
        objectName: "bottomStack"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        Item {
            objectName: "listeningBar"
            visible: tab.model.isListening
            width: bar.width
            height: visible ? bar.height : 0
            anchors.horizontalCenter: parent.horizontalCenter

            Row {
                id: bar
                spacing: 8
                GlassCard {
                    radius: 16
                    Accessible.name: "Listening time"
                    Text {
                        objectName: "clockText"
                        x: 12
                        y: 6
                        text: tab.model.clockText
                        font: Theme.font("caption", Font.DemiBold)
                        color: Theme.primary
                    }
                    implicitWidth: clockMetrics.width + 24
                    implicitHeight: clockMetrics.height + 12
                    TextMetrics { id: clockMetrics; font: Theme.font("caption", Font.DemiBold); text: "00:00" }
                }
                GlassCard {
                    objectName: "computerAudioChip"
                    visible: tab.model.hearsComputerAudio
                    radius: 16
                    implicitWidth: chipRow.implicitWidth + 24
                    implicitHeight: chipRow.implicitHeight + 12
                    Row {
                        id: chipRow
                        x: 12
                        y: 6
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 7
                            height: 7
                            radius: 3.5
                            color: Theme.red
                        }
                        Text {
                            text: "Hearing this computer's audio"
                            font: Theme.font("caption", Font.DemiBold)
                            color: Theme.primary
                        }
                    }
                }
            }

            GlassCard {
                id: toast
                objectName: "hintToast"
                visible: tab.model.toastText !== ""
                // Each new hint fades in as a new toast.
                property string shownText: tab.model.toastText
                onShownTextChanged: if (shownText !== "") fadeIn.restart()
                NumberAnimation {
                    id: fadeIn
                    target: toast
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: Motion.fade
                }
                anchors.horizontalCenter: parent.horizontalCenter
                y: -38
                radius: 16
                implicitWidth: toastText.implicitWidth + 28
                implicitHeight: toastText.implicitHeight + 14
                Text {
                    id: toastText
                    x: 14
                    y: 7
                    text: tab.model.toastText
                    font: Theme.font("caption", Font.DemiBold)
                    color: Theme.primary
                }
            }
        }

        MiniPlayer {
            objectName: "listenMiniPlayer"
            width: parent.width
            player: tab.preview
            source: tab.source
        }
    }
}
