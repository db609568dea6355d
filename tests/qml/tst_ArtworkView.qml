import QtQuick
import QtTest
import Murvane
import Murvane.Screens

// The cover-art tile: the placeholder when there is no address or one that may not be loaded
// (only http and https from outside data), the note scaled with the tile, and the square size.
Item {
    id: root
    width: 300
    height: 300

    Component {
        id: tileComponent
        ArtworkView {}
    }

    TestCase {
        name: "ArtworkView"
        when: windowShown

        function test_placeholder_data() {
            return [
                { tag: "no address", url: "" },
                { tag: "a local file", url: "file:///etc/hostname" },
                { tag: "a script", url: "javascript:alert(1)" },
                { tag: "a data address", url: "data:image/png;base64,iVBORw0KGgo=" },
                { tag: "not an address", url: "cover art" },
            ];
        }

        function test_placeholder(data) {
            const tile = createTemporaryObject(tileComponent, root, { url: data.url, size: 40, radius: 6 });
            const image = findChild(tile, "image");
            compare(String(image.source), "", "nothing is loaded");
            verify(findChild(tile, "placeholder").visible);
            verify(findChild(tile, "placeholderNote").visible);
            compare(tile.width, 40);
            compare(tile.height, 40);
        }

        function test_webAddressesAreLoaded() {
            // A port nothing listens on: the load fails and the placeholder stays.
            const tile = createTemporaryObject(tileComponent, root, { url: "http://127.0.0.1:9/cover.png" });
            const image = findChild(tile, "image");
            compare(String(image.source), "http://127.0.0.1:9/cover.png");
            tryVerify(() => image.status === Image.Error || image.status === Image.Loading, 5000);
            verify(findChild(tile, "placeholder").visible);
            tile.url = "https://127.0.0.1:9/other.png";
            compare(String(image.source), "https://127.0.0.1:9/other.png", "a new address starts a new load");
            verify(findChild(tile, "placeholder").visible);
        }

        function test_noteScalesWithTheTile_data() {
            return [ { tag: "40", size: 40, note: 15.2 }, { tag: "100", size: 100, note: 38 } ];
        }

        function test_noteScalesWithTheTile(data) {
            const tile = createTemporaryObject(tileComponent, root, { size: data.size });
            fuzzyCompare(findChild(tile, "placeholderNote").size, data.note, 0.001);
        }
    }
}
