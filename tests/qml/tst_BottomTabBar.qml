import QtQuick
import QtTest
import Murvane
import Murvane.Screens

Item {
    id: root
    width: 800
    height: 200

    Component {
        id: barComponent
        BottomTabBar {}
    }

    TestCase {
        name: "BottomTabBar"
        when: windowShown

        function buttons(bar) {
            return AppTabInfo.all.map(tab => findChild(bar, AppTabInfo.identifierOf(tab)));
        }

        function test_fourButtonsInOrderWithTheirIdentifiers() {
            const bar = createTemporaryObject(barComponent, root);
            const found = buttons(bar);
            compare(found.length, 4);
            const names = ["tab-Listen", "tab-History", "tab-Library", "tab-Local folder"];
            for (let i = 0; i < 4; ++i) {
                verify(found[i] !== null, names[i]);
                compare(found[i].objectName, names[i]);
                compare(found[i].width, 96);
                compare(found[i].height, 44);
            }
            verify(found[0].x < found[1].x && found[1].x < found[2].x && found[2].x < found[3].x);
            compare(found[1].x - found[0].x, 96 + 4);
        }

        function test_barLayout() {
            const bar = createTemporaryObject(barComponent, root);
            const card = findChild(bar, "tabBarCard");
            // Four buttons, three gaps of 4, padding of 5 on every side, 8 below.
            compare(card.width, 4 * 96 + 3 * 4 + 10);
            compare(card.height, 44 + 10);
            compare(bar.implicitHeight, 44 + 10 + 8);
            compare(card.radius, 30);
        }

        function test_exactlyOneSelectedAndPressingReportsTheTab() {
            const bar = createTemporaryObject(barComponent, root, { selection: AppTabInfo.library });
            const spy = createTemporaryObject(signalSpyComponent, root, { target: bar, signalName: "selected" });
            const found = buttons(bar);
            compare(found.filter(b => b.isSelected).length, 1);
            verify(found[2].isSelected);
            compare(found[2].Accessible.selected, true);

            mouseClick(found[1]);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], AppTabInfo.history);
            // The bar owns no selection: it changes only when its owner sets it.
            verify(found[2].isSelected);

            // Pressing the selected tab reports it again and changes nothing.
            mouseClick(found[2]);
            compare(spy.count, 2);
            compare(spy.signalArguments[1][0], AppTabInfo.library);
            compare(found.filter(b => b.isSelected).length, 1);
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
