import QtQuick
import QtTest
import Murvane
import Murvane.Screens

// The mini player's bar under a real pointer: a swipe far enough down or sideways closes the
// player, a shorter one springs back, and the bar never follows an upward drag.
Item {
    id: root
    width: 640
    height: 240

    Component {
        id: barComponent
        MiniPlayerBar {
            width: 640
            y: 80
            title: "Blue Monday"
            subtitle: "New Order"
            isPlaying: true
        }
    }

    SignalSpy {
        id: closes
        signalName: "close"
    }

    TestCase {
        name: "MiniPlayerBar"
        when: windowShown

        function make() {
            const bar = createTemporaryObject(barComponent, root);
            closes.clear();
            closes.target = bar;
            return bar;
        }

        // Where a drag starts: a point of the card away from its button, in the window's
        // coordinates (the card moves under the pointer, so the moves are given in the window's).
        function start(bar) {
            const card = findChild(bar, "miniPlayerCard");
            return card.mapToItem(root, 60, card.height / 2);
        }

        // A drag by (dx, dy), in small steps.
        function swipe(bar, dx, dy) {
            const from = start(bar);
            mousePress(root, from.x, from.y);
            const steps = 10;
            for (let i = 1; i <= steps; ++i)
                mouseMove(root, from.x + dx * i / steps, from.y + dy * i / steps, 10);
            mouseRelease(root, from.x + dx, from.y + dy);
        }

        function test_swipes_data() {
            return [
                { tag: "down 60 closes", dx: 0, dy: 60, closes: true },
                { tag: "down 40 springs back", dx: 0, dy: 40, closes: false },
                { tag: "sideways 100 closes", dx: 100, dy: 0, closes: true },
                { tag: "sideways -100 closes", dx: -100, dy: 0, closes: true },
                { tag: "sideways 60 springs back", dx: 60, dy: 0, closes: false },
                { tag: "up 80 stays", dx: 0, dy: -80, closes: false },
            ];
        }

        function test_swipes(data) {
            const bar = make();
            swipe(bar, data.dx, data.dy);
            compare(closes.count, data.closes ? 1 : 0);
            if (!data.closes)
                tryCompare(bar, "drag", Qt.point(0, 0), 2000, "springs back to rest");
        }

        function test_theBarFollowsDownAndSidewaysButNeverUp() {
            const bar = make();
            const from = start(bar);
            mousePress(root, from.x, from.y);
            for (let i = 1; i <= 10; ++i)
                mouseMove(root, from.x + 3 * i, from.y - 4 * i, 10);
            verify(bar.drag.x > 0, "follows sideways");
            compare(bar.drag.y, 0, "never moves up");
            mouseRelease(root, from.x + 30, from.y - 40);
            compare(closes.count, 0);
        }
    }
}
