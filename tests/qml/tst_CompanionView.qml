import QtQuick
import QtTest
import Murvane

Item {
    id: root
    width: 720
    height: 440

    // The companion controller as the "Local folder" tab reads it, with the companion on.
    component FakeCompanion: QtObject {
        property bool isEnabled: true
        property bool isRunning: true
        property bool isSandboxed: false
        property bool launchAtLogin: false
        property string folderRowText: "/home/someone/Music"
        property string serverRowText: "Running on port 5006"
        property string websiteRowText: "Not paired yet"
        property string siteHost: "example.test"
        property string error: ""
        property string folderNoteText: ""
    }
    Component {
        id: companionComponent
        FakeCompanion {}
    }
    Component {
        id: tabComponent
        CompanionView { anchors.fill: parent }
    }

    TestCase {
        name: "CompanionView"
        when: windowShown

        function texts(item, found) {
            if (!item.visible)
                return found;
            if (item.text !== undefined && typeof item.text === "string")
                found.push(item.text);
            for (let i = 0; i < item.children.length; ++i)
                texts(item.children[i], found);
            return found;
        }

        // The tab shows the title block every other tab shows, whole at the leading edge, and the
        // form starts below the toolbar (a toolbar of no width at the top right hid the title).
        function test_titleBlockAndFormBelowIt() {
            const tab = createTemporaryObject(tabComponent, root, { companion: createTemporaryObject(companionComponent, root) });
            const toolbar = findChild(tab, "profileToolbar");
            compare(toolbar.x, 0);
            compare(toolbar.width, tab.width);
            const title = findChild(tab, "titleBlock");
            verify(title.visible);
            compare(title.mapToItem(tab, 0, 0).x, 8);
            verify(title.width > 0 && title.height > 0);
            compare(findChild(title, "appTitle").text, "Murvane");
            verify(findChild(tab, "companionForm").mapToItem(tab, 0, 0).y >= toolbar.height);
        }

        // In a window too short for the form, its last line can be scrolled fully into view.
        function test_lastLineScrollsIntoView() {
            const tab = createTemporaryObject(tabComponent, root, { companion: createTemporaryObject(companionComponent, root) });
            const form = findChild(tab, "companionForm");
            const flick = form.parent.parent;
            waitForRendering(tab);
            verify(flick.contentHeight > flick.height);
            flick.contentY = flick.contentHeight - flick.height;
            waitForRendering(tab);
            const last = form.children[form.children.length - 1];
            verify(last.visible);
            const bottom = last.mapToItem(flick, 0, last.height).y;
            verify(bottom <= flick.height, "the last line ends at " + bottom + " of " + flick.height
                   + " (content " + flick.contentHeight + ", form " + form.height + ")");
        }

        // Why a folder is not served shows under the folder's button, wrapped within the form, and
        // only while there is something to say.
        function test_folderNoteShowsWhyAFolderIsNotServed() {
            const companion = createTemporaryObject(companionComponent, root);
            const tab = createTemporaryObject(tabComponent, root, { companion: companion });
            const note = findChild(tab, "folderNote");
            verify(!note.visible);
            companion.folderNoteText = "This folder is not shared with the website. The folder cannot be a hidden folder or lie inside one. Choose another folder.";
            waitForRendering(tab);
            verify(note.visible);
            compare(note.text, companion.folderNoteText);
            const form = findChild(tab, "companionForm");
            verify(note.mapToItem(form, note.width, 0).x <= form.width, "the note runs past the form");
            verify(note.lineCount > 1, "a long note wraps");
            const button = findChild(tab, "chooseFolderButton");
            verify(note.mapToItem(form, 0, 0).y >= button.mapToItem(form, 0, button.height).y);
            companion.folderNoteText = "";
            verify(!note.visible);
        }

        // The texts speak of this computer, not of another kind of machine.
        // Also in a sandboxed build, whose note says what such a build can reach.
        function test_textsSpeakOfThisComputer_data() {
            return [ { tag: "installed", sandboxed: false }, { tag: "sandboxed", sandboxed: true } ];
        }

        function test_textsSpeakOfThisComputer(data) {
            const companion = createTemporaryObject(companionComponent, root, { isSandboxed: data.sandboxed });
            const tab = createTemporaryObject(tabComponent, root, { companion: companion });
            const all = texts(tab, []).join("\n");
            verify(all.indexOf("this computer") >= 0);
            verify(all.indexOf("Mac") < 0, all);
            compare(all.indexOf("This sandboxed build can only reach the folder you choose here.") >= 0, data.sandboxed, all);
        }
    }
}
