import QtQuick
import QtTest
import Murvane
import Murvane.Screens

// The listen tab in each state of a listen, over a model fed by hand; the drop zone's placeholder
// and handler; the control pill's fixed width.
Item {
    id: root
    width: 1280
    height: 800

    function song(i) {
        return { title: "Song " + i, artist: "Artist", matchOffset: 0, secondsToMatch: 1,
                 shazamID: "id-" + i, confidence: 0.9 };
    }
    function attempt(result, source, seconds, count) {
        const a = { id: "0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6", startedAt: "2026-03-01T20:15:07Z",
                    source: source, secondsListened: seconds, noMatchCount: 0, result: result };
        if (count > 0) {
            a.candidates = [];
            for (let i = 0; i < count; ++i)
                a.candidates.push({ info: song(i), sightings: 2, score: 1 });
        }
        return JSON.stringify(a);
    }

    Component {
        id: tabComponent
        ListenTab {
            width: root.width
            height: root.height
            model: ListenTabModel {}
        }
    }

    Component {
        id: zoneComponent
        FileDropZone {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: dragComponent
        Item {
            width: 10
            height: 10
            Drag.dragType: Drag.Internal
            Drag.keys: ["text/uri-list"]
        }
    }

    Component {
        id: listeningModel
        ListenTabModel {}
    }

    ListenTabModel { id: songs }
    Component {
        id: listButtonComponent
        SpotifyListButton {
            width: 460
            list: QtObject {}
            cards: songs.suggestions
            row: 0
        }
    }

    Component {
        id: pillComponent
        ControlPill { symbol: "mic"; trailing: "chevron.down" }
    }

    TestCase {
        name: "ListenTab"
        when: windowShown

        function tab(state) {
            const t = createTemporaryObject(tabComponent, root);
            verify(t.model.preview(state));
            waitForRendering(t);
            return t;
        }

        function test_idle() {
            const t = tab({});
            const button = findChild(t, "listenButton");
            compare(button.diameter, 180);
            compare(findChild(button, "buttonTitle").text, "Listen");
            verify(findChild(t, "controls").visible);
            verify(!findChild(t, "listeningBar").visible);
            verify(!findChild(t, "lastAttempt").visible);
            verify(!findChild(t, "problemLine").visible);
            compare(findChild(t, "backdropLoader").active, false);
        }

        function test_listeningWithoutCandidates() {
            const t = tab({ isListening: true, activeSource: "systemAudio",
                            attempt: attempt({ listening: {} }, "Phone audio", 7, 0) });
            const button = findChild(t, "listenButton");
            compare(button.diameter, 180);
            compare(findChild(button, "buttonTitle").text, "Stop");
            verify(findChild(button, "meterLoader").active);
            verify(!findChild(t, "controls").visible);
            verify(findChild(t, "listeningBar").visible);
            verify(findChild(t, "computerAudioChip").visible);
            compare(findChild(t, "clockText").text, "0:07");
            verify(findChild(t, "hintToast").visible);
            verify(findChild(t, "backdropLoader").active);
            // The button's middle moves to the viewport's middle.
            tryVerify(() => Math.abs(button.y + button.height / 2 - findChild(t, "listenScroll").height / 2) < 2, 3000);
        }

        // A tab made while a run goes on (the user left the tab and came back) never saw the
        // button at rest; the button still sits in the viewport's middle, not half a viewport low.
        function test_tabMadeDuringARunCentresTheButton() {
            const listening = createTemporaryObject(listeningModel, root);
            verify(listening.preview({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 7, 0) }));
            const t = createTemporaryObject(tabComponent, root, { model: listening });
            waitForRendering(t);
            const button = findChild(t, "listenButton");
            const viewport = findChild(t, "listenScroll");
            tryVerify(() => Math.abs(button.y + button.height / 2 - viewport.height / 2) < 2, 3000);
            wait(800);
            verify(Math.abs(button.y + button.height / 2 - viewport.height / 2) < 2);
        }

        function test_listeningWithSuggestions() {
            const t = tab({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 30, 3) });
            const button = findChild(t, "listenButton");
            tryCompare(button, "diameter", 132, 3000);
            compare(t.model.suggestions.count, 3);
            verify(!findChild(t, "hintToast").visible);
            verify(!findChild(t, "computerAudioChip").visible);
            const list = findChild(t, "liveSuggestions");
            tryCompare(list, "count", 3);
        }

        function test_buttonLeavesTheMiddleWhenSuggestionsArrive() {
            const t = tab({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 7, 0) });
            const button = findChild(t, "listenButton");
            const middle = () => button.y + button.height / 2;
            const viewport = findChild(t, "listenScroll").height;
            tryVerify(() => Math.abs(middle() - viewport / 2) < 2, 3000);
            verify(t.model.preview({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 9, 1) }));
            // Back in its area at the top, above the cards.
            tryVerify(() => Math.abs(middle() - (18 + 8 + t.areas.top / 2)) < 2, 3000);
            // The cards glide into place below it.
            const cards = findChild(t, "liveSuggestions");
            tryVerify(() => button.y + button.height <= cards.mapToItem(t, 0, 0).y, 3000);
        }

        // The button settled where it moves to: its animated offset has reached its target.
        function settled(button) {
            return Math.abs(button.buttonOffsetAnimated - button.offset) < 0.5;
        }

        // The problem line reads under the button in the viewport's middle: never drawn under it,
        // and above the hint toast, in a tall tab and in one so short the button stops higher.
        function test_problemLineUnderTheCentredButton_data() {
            return [ { tag: "tall", height: 800, centred: true }, { tag: "short", height: 340, centred: false } ];
        }

        function test_problemLineUnderTheCentredButton(data) {
            const t = createTemporaryObject(tabComponent, root);
            t.height = data.height;
            const problem = "No sound is coming from this computer. Is something playing?";
            verify(t.model.preview({ isListening: true, activeSource: "systemAudio", statusLine: problem,
                                     attempt: attempt({ listening: {} }, "Phone audio", 9, 0) }));
            const button = findChild(t, "listenButton");
            const line = findChild(t, "problemLine");
            const viewport = findChild(t, "listenScroll");
            compare(line.text, problem);
            verify(line.visible);
            tryVerify(() => button.offset > 0 && settled(button), 3000);
            const top = line.mapToItem(t, 0, 0).y;
            verify(top >= button.y + button.height, "the line starts at " + top + ", under the button ending at "
                   + (button.y + button.height));
            verify(top + line.height <= viewport.y + viewport.height - 38, "the line reaches the toast");
            compare(Math.abs(button.y + button.height / 2 - viewport.height / 2) < 1, data.centred);
        }

        // As the first suggestion arrives the button shrinks and glides up from the middle; the
        // card is never drawn under it on the way.
        function test_firstCardIsNeverUnderTheButton() {
            const t = tab({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 7, 0) });
            const button = findChild(t, "listenButton");
            tryVerify(() => button.offset > 100 && settled(button), 3000);
            const cards = findChild(t, "liveSuggestions");
            let worst = -Infinity;
            const check = () => {
                if (cards.count > 0)
                    worst = Math.max(worst, button.y + button.height - cards.mapToItem(t, 0, 0).y);
            };
            const window = t.Window.window;
            window.afterAnimating.connect(check);
            verify(t.model.preview({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 9, 1) }));
            tryVerify(() => settled(button) && button.diameter === 132
                      && Math.abs(findChild(t, "buttonArea").height - t.areas.top) < 0.5, 3000);
            check();
            window.afterAnimating.disconnect(check);
            verify(worst > -Infinity);
            verify(worst <= 0.5, "the card was drawn " + worst + " points under the button");
        }

        // A run that stops (or starts) while the content is scrolled brings the button and the
        // menus back into view. A long problem line stays through the change, so the content is
        // far longer than the view before, after and in every step between: nothing but the rule
        // brings it back to its top (content that got short for a moment once did, now and then).
        // The tab is made with its own model, or handed one already in the state before (the user
        // came back to the tab): then a binding to the model's state, not a plain value, would
        // follow the change before the tab could tell it from the state before.
        function test_listeningChangeScrollsBackToTheTop_data() {
            const message = "The microphone stopped delivering sound. ".repeat(600);
            const problem = "Request failed: " + "the service did not answer in time. ".repeat(800);
            const listening = { statusLine: problem, isListening: true,
                                attempt: attempt({ listening: {} }, "Microphone", 60, 20) };
            const ended = { statusLine: problem, attempt: attempt({ failed: { _0: message } }, "Microphone", 60, 0) };
            const started = { statusLine: problem, isListening: true,
                              attempt: attempt({ listening: {} }, "Microphone", 0, 0) };
            return [
                { tag: "stop", before: listening, after: ended, inView: "controls", handed: false },
                { tag: "start", before: ended, after: started, inView: "listenButton", handed: false },
                { tag: "stop, tab made during the run", before: listening, after: ended, inView: "controls",
                  handed: true },
                { tag: "start, tab made after a run", before: ended, after: started, inView: "listenButton",
                  handed: true }
            ];
        }

        function test_listeningChangeScrollsBackToTheTop(data) {
            let t;
            if (data.handed) {
                const model = createTemporaryObject(listeningModel, root);
                verify(model.preview(data.before));
                t = createTemporaryObject(tabComponent, root, { model: model });
                waitForRendering(t);
            } else {
                t = tab(data.before);
            }
            const flick = findChild(t, "listenScroll");
            const problem = findChild(t, "problemLine");
            tryVerify(() => problem.visible && problem.height > 2 * flick.height
                            && flick.contentHeight > flick.height + 1000, 3000);
            flick.contentY = flick.contentHeight - flick.height;
            verify(t.model.preview(data.after));
            verify(problem.visible);
            tryCompare(flick, "contentY", -flick.topMargin, 3000);
            const shown = findChild(t, data.inView);
            tryVerify(() => {
                const y = shown.mapToItem(t, 0, 0).y;
                return y >= 0 && y + shown.height <= flick.y + flick.height;
            }, 3000);
            // Still at the top once the content has settled.
            tryVerify(() => flick.contentHeight > flick.height + problem.height / 2, 3000);
            compare(flick.contentY, -flick.topMargin);
        }

        function test_pinnedWithFourOrMore() {
            const t = tab({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 30, 6) });
            verify(t.model.pinned);
            tryCompare(findChild(t, "buttonArea"), "height", 116, 3000);
            verify(findChild(t, "pinnedBar").visible);
            tryCompare(findChild(t, "listenButton"), "diameter", 108, 3000);
            compare(findChild(t, "pinnedBar").opacity, 0);
        }

        function test_finishedWithAMatch() {
            const t = tab({ attempt: attempt({ matched: { _0: song(0) } }, "Microphone", 18.3, 3) });
            const row = findChild(t, "lastAttempt");
            verify(row.visible);
            compare(findChild(row, "chipText").text, "3 possible");
            compare(findChild(row, "attemptTitle").text, "Listened 18.3 s");
            tryCompare(findChild(row, "attemptCards"), "count", 3);
            verify(!findChild(row, "recordingBar").visible); // no file was kept
            verify(findChild(t, "controls").visible);
        }

        function test_failed() {
            const t = tab({ statusLine: "Could not start the microphone",
                            attempt: attempt({ failed: { _0: "No sound" } }, "Microphone", 3, 0) });
            const problem = findChild(t, "problemLine");
            verify(problem.visible);
            compare(problem.text, "Could not start the microphone");
            const row = findChild(t, "lastAttempt");
            compare(findChild(row, "chipText").text, "Failed");
            compare(findChild(row, "contentText").text, "No sound");
        }

        function test_statusThatIsNotAProblemIsNotShown() {
            const t = tab({ statusLine: "Listening…" });
            verify(!findChild(t, "problemLine").visible);
        }

        function test_fileBeingIdentified() {
            const t = tab({ isDeepSearching: true, attempt: attempt({ listening: {} }, "File", 0, 0) });
            const row = findChild(t, "lastAttempt");
            verify(row.visible);
            verify(findChild(row, "filePlaceholder").visible);
            verify(!findChild(row, "deepSearchLine").visible);
        }

        function test_dropPlaceholderAndHandler_data() {
            return [
                { tag: "identify", purpose: DropPurpose.Identify, title: "Drop to identify", taken: true },
                { tag: "library", purpose: DropPurpose.Library, title: "Drop to add to your library", taken: true },
                { tag: "none", purpose: DropPurpose.None, title: "", taken: false }
            ];
        }

        function test_dropPlaceholderAndHandler(data) {
            let received = null;
            const zone = createTemporaryObject(zoneComponent, root, {
                purpose: data.purpose,
                perform: urls => { received = urls; return urls.length > 0; }
            });
            const drag = createTemporaryObject(dragComponent, root, { x: 600, y: 400 });
            drag.Drag.active = true;
            if (data.purpose === DropPurpose.None) {
                wait(50);
                verify(!zone.targeted);
                compare(findChild(zone, "dropPlaceholder").visible, false);
            } else {
                tryVerify(() => zone.targeted, 2000);
                compare(findChild(zone, "dropTitle").text, data.title);
                tryCompare(findChild(zone, "dropPlaceholder"), "opacity", 1, 2000);
            }
            drag.Drag.drop();
            // A drag inside the window carries no data, so the drop's URLs are handed in here.
            const taken = zone.take(["file:///music/a.mp3", "https://example.com/b.mp3", "file:///music/c.flac"]);
            compare(taken, data.taken);
            if (data.taken) {
                verify(received !== null);
                compare(received.length, 2);
                compare(String(received[0]), "file:///music/a.mp3");
                compare(String(received[1]), "file:///music/c.flac");
            } else {
                compare(received, null);
            }
        }

        // The row's dialogs are made when asked for, over the window: a signed-out add opens the
        // sign-in dialog, and it goes with its card.
        function test_listButtonOpensItsDialogOnDemand() {
            verify(songs.preview({ isListening: true, attempt: attempt({ listening: {} }, "Microphone", 30, 1) }));
            const row = createTemporaryObject(listButtonComponent, root);
            compare(row.kind, "add");
            compare(row.shown, null);
            const action = findChild(row, "listAction");
            verify(action.visible);
            mouseClick(action);
            tryVerify(() => row.shown !== null && row.shown.opened, 2000);
            compare(row.shown.objectName, "signInDialog");
            const dialog = row.shown;
            let gone = false;
            dialog.Component.destruction.connect(() => gone = true);
            row.destroy();
            tryVerify(() => gone, 2000);
        }

        function test_pillKeepsItsWidth_data() {
            return [ { tag: "short", title: "Auto" }, { tag: "long", title: "A playlist name far too long for the pill" } ];
        }

        function test_pillKeepsItsWidth(data) {
            const pill = createTemporaryObject(pillComponent, root, { title: data.title });
            compare(pill.width, 156);
            const title = findChild(pill, "pillTitle");
            verify(title.x + findChild(pill, "pillRow").x + title.width <= 156 - 14 + 0.5);
            compare(title.lineCount, 1);
        }
    }
}
