import QtQuick
import QtTest
import Murvane

Item {
    id: root
    width: 1280
    height: 800

    // The window's ContentView as the history tab uses it.
    component FakeView: QtObject {
        property var historyList
        property int reloads: 0
        property var deleted: []
        property QtObject auth: null
        property QtObject preview: null
        property QtObject source: null
        property QtObject spotifyList: null
        function reloadHistory() { reloads += 1; }
        function deleteAttempt(id) { deleted = deleted.concat([id]); }
    }

    Component {
        id: emptyList
        ListModel {}
    }
    Component {
        id: twoAttempts
        ListModel {
            ListElement { attempt: ""; attemptID: "A-1"; title: "Harbour Lights"; subtitle: "Dec 31, 2:05 PM · Microphone"; sourceSymbol: "mic" }
            ListElement { attempt: ""; attemptID: "B-2"; title: "File"; subtitle: "Dec 30, 9:00 AM · File"; sourceSymbol: "doc.badge.ellipsis" }
        }
    }
    Component {
        id: viewComponent
        FakeView {}
    }
    Component {
        id: tabComponent
        HistoryTab { anchors.fill: parent }
    }

    TestCase {
        name: "HistoryTab"
        when: windowShown

        function makeTab(list) {
            const view = createTemporaryObject(viewComponent, root, { historyList: createTemporaryObject(list, root) });
            const tab = createTemporaryObject(tabComponent, root, { view: view });
            return { view: view, tab: tab };
        }

        function test_emptyStateAndReloadOnShow() {
            const made = makeTab(emptyList);
            compare(made.view.reloads, 1);
            const empty = findChild(made.tab, "emptyState");
            verify(empty.visible);
            compare(findChild(made.tab, "emptyTitle").text, "Nothing yet");
            compare(findChild(made.tab, "emptyDescription").text,
                    "Everything you identify shows up here, on every device you sign in on.");
            verify(!findChild(made.tab, "historyList").visible);
        }

        function test_rowsAreCappedAndCentred() {
            const made = makeTab(twoAttempts);
            const list = findChild(made.tab, "historyList");
            verify(list.visible);
            verify(!findChild(made.tab, "emptyState").visible);
            tryCompare(list, "count", 2);
            list.forceLayout();
            const row = findChild(list.itemAtIndex(0), "attemptRow");
            compare(row.width, 788);
            compare(row.x, (list.width - 788) / 2);
            compare(row.title, "Harbour Lights");
        }

        function test_refreshAndDelete() {
            const made = makeTab(twoAttempts);
            mouseClick(findChild(made.tab, "refreshButton"));
            compare(made.view.reloads, 2);

            const list = findChild(made.tab, "historyList");
            tryCompare(list, "count", 2);
            list.forceLayout();
            const second = findChild(list.itemAtIndex(1), "attemptRow");
            mouseClick(second, 20, 20);
            compare(list.currentIndex, 1);
            keyClick(Qt.Key_Delete);
            compare(made.view.deleted, ["B-2"]);
        }
    }
}
