import QtQuick
import QtTest
import Murvane
import Murvane.Screens

// The position slider of the mini player: a drag seeks once, on release; a move by keyboard or
// through accessibility seeks at once, since no release follows it.
Item {
    id: root
    width: 520
    height: 80

    Component {
        id: scrubberComponent
        PlaybackScrubber {
            width: 480
            progress: QtObject {
                property real currentTime: 30
                property real duration: 100
            }
        }
    }

    SignalSpy {
        id: seeks
        signalName: "seek"
    }

    TestCase {
        name: "PlaybackScrubber"
        when: windowShown

        function make() {
            const scrubber = createTemporaryObject(scrubberComponent, root);
            seeks.clear();
            seeks.target = scrubber;
            return scrubber;
        }

        function test_keyboardSeeksAtOnce() {
            const scrubber = make();
            const slider = findChild(scrubber, "slider");
            verify(slider.enabled);
            slider.forceActiveFocus();
            keyClick(Qt.Key_Right);
            compare(seeks.count, 1, "one key, one seek");
            verify(seeks.signalArguments[0][0] > 30, "forward of the position");
            compare(findChild(scrubber, "elapsedLabel").text,
                    PlaybackScrubberRules.clock(seeks.signalArguments[0][0]),
                    "the label shows the requested position while the player catches up");
            keyClick(Qt.Key_Left);
            compare(seeks.count, 2);
        }

        function test_accessibilityIncreaseSeeks() {
            const scrubber = make();
            const slider = findChild(scrubber, "slider");
            // What an assistive tool's "increase" does: the control's own step, reported as a move.
            slider.increase();
            slider.moved();
            compare(seeks.count, 1);
            fuzzyCompare(seeks.signalArguments[0][0], slider.value, 0.001);
        }

        function test_dragSeeksOnceOnRelease() {
            const scrubber = make();
            const slider = findChild(scrubber, "slider");
            const y = slider.height / 2;
            mousePress(slider, slider.width * 0.3, y);
            mouseMove(slider, slider.width * 0.5, y);
            mouseMove(slider, slider.width * 0.7, y);
            compare(seeks.count, 0, "moving the thumb does not touch the player");
            verify(scrubber.scrubbing);
            mouseRelease(slider, slider.width * 0.7, y);
            compare(seeks.count, 1, "the release seeks once");
            verify(seeks.signalArguments[0][0] > 55 && seeks.signalArguments[0][0] < 85);
            verify(!scrubber.scrubbing);
        }

        function test_noDurationDisablesTheSlider() {
            const scrubber = make();
            scrubber.progress.duration = 0;
            const slider = findChild(scrubber, "slider");
            verify(!slider.enabled);
            compare(slider.to, 1);
            compare(findChild(scrubber, "lengthLabel").text, "0:00");
            slider.forceActiveFocus();
            keyClick(Qt.Key_Right);
            compare(seeks.count, 0, "a disabled slider seeks nothing");
        }
    }
}
