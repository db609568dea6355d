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
    // A file loaded in the source player, for the mini player.
    Component {
        id: loadedSource
        QtObject {
            property bool hasPlayer: true
            property string name: "Harbour Lights.mp3"
            property string subtitle: ""
            property bool hasVideo: false
            property bool isPlaying: false
            property string artworkURL: ""
            property QtObject progress: QtObject {
                property real currentTime: 0
                property real duration: 200
            }
            function toggle() {}
            function close() {}
            function seek(seconds) {}
        }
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

        // The toolbar spans the tab: the title block whole at the leading edge, the refresh button
        // at the trailing edge (a toolbar of no width showed the title cut off at the top right).
        function test_toolbarSpansTheTab() {
            const made = makeTab(twoAttempts);
            const toolbar = findChild(made.tab, "historyToolbar");
            compare(toolbar.x, 0);
            compare(toolbar.width, made.tab.width);
            const title = findChild(made.tab, "titleBlock");
            const titleBox = title.mapToItem(made.tab, 0, 0);
            compare(titleBox.x, 8);
            verify(titleBox.y >= 0);
            verify(title.width > 0 && title.height > 0);
            compare(findChild(title, "appTitle").text, "Murvane");
            const refresh = findChild(made.tab, "refreshButton");
            const refreshBox = refresh.mapToItem(made.tab, 0, 0);
            compare(refreshBox.x + refresh.width, made.tab.width - 12);
            verify(refreshBox.x > titleBox.x + title.width);
            verify(findChild(made.tab, "historyList").mapToItem(made.tab, 0, 0).y >= toolbar.height);
        }

        // The mini player sits at the foot of the tab while a player has something loaded; the list
        // ends above it.
        function test_miniPlayerAtTheFoot() {
            const made = makeTab(twoAttempts);
            const mini = findChild(made.tab, "historyMiniPlayer");
            compare(mini.height, 0);
            made.view.source = createTemporaryObject(loadedSource, root);
            tryVerify(() => mini.height > 0);
            compare(mini.y + mini.height, made.tab.height - 12);
            const list = findChild(made.tab, "historyList");
            compare(list.y + list.height, mini.y);
            tryVerify(() => findChild(mini, "sourceBar") !== null);
            compare(findChild(mini, "sourceBar").title, "Harbour Lights.mp3");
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
