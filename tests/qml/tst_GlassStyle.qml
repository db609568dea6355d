import QtQuick
import QtTest
import Murvane

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: cardComponent
        GlassCard {
            Rectangle { width: 156; height: 40; color: "transparent" }
        }
    }

    Component {
        id: buttonComponent
        GlassButton { text: "Update" }
    }

    TestCase {
        name: "GlassStyle"
        when: windowShown

        function test_cardIsAsLargeAsItsContent() {
            const card = createTemporaryObject(cardComponent, root, { radius: 16 });
            compare(card.width, 156);
            compare(card.height, 40);
        }

        function test_cardBorder_data() {
            return [ { tag: "rounded", radius: 30 }, { tag: "square", radius: 0 } ];
        }

        function test_cardBorder(data) {
            const card = createTemporaryObject(cardComponent, root, { radius: data.radius });
            const border = findChild(card, "border");
            compare(border.radius, data.radius);
            compare(border.border.width, 0.5);
            verify(Qt.colorEqual(border.border.color, Qt.rgba(1, 1, 1, 0.25)));
            // The border lies on the card's own outline, so its stroke stays inside it.
            compare(border.width, card.width);
            compare(border.height, card.height);
            compare(findChild(card, "tint").radius, data.radius);
        }

        function test_prominentButtonIsFilledWithTheAccent() {
            const plain = createTemporaryObject(buttonComponent, root, { prominent: false });
            const prominent = createTemporaryObject(buttonComponent, root, { prominent: true });
            const plainBackground = findChild(plain, "buttonBackground");
            const prominentBackground = findChild(prominent, "buttonBackground");
            verify(Qt.colorEqual(prominentBackground.color, prominent.accentColor));
            verify(!Qt.colorEqual(plainBackground.color, plain.accentColor));
            verify(Qt.colorEqual(findChild(prominent, "label").color, "white"));
            compare(findChild(plain, "label").text, "Update");
        }
    }
}
