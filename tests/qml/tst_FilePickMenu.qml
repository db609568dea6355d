import QtQuick
import QtTest
import Murvane

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: menuComponent
        FilePickMenu {}
    }

    TestCase {
        name: "FilePickMenu"
        when: windowShown

        // The video entry opens a file dialog in the Videos folder; there is no photo library here.
        function test_entriesSayWhatTheDialogsOpen() {
            const menu = createTemporaryObject(menuComponent, root);
            let photos = 0;
            menu.photos.connect(() => ++photos);
            mouseClick(findChild(menu, "fileMenuArea"));
            const popup = findChild(menu, "filePopup");
            tryVerify(() => popup.opened, 2000);
            const videos = findChild(menu, "photosEntry");
            compare(videos.text, "Videos folder…");
            compare(findChild(menu, "filesEntry").text, "Browse files…");
            videos.triggered();
            compare(photos, 1);
        }
    }
}
