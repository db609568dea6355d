import QtQuick
import Qt5Compat.GraphicalEffects

// The surface of cards, chips and panels: the content drawn on a rounded card of `radius`.
// This is the look for systems without a glass material: a translucent, blurred material, a
// hairline white border inside the outline and a soft shadow below. The card is exactly as large
// as its content; callers pad the content themselves.
//
// The material blurs `backdrop` (an item drawn behind the card, not one of its ancestors) where
// one is given; without it the material is a plain translucent fill.
Item {
    id: card

    property real radius: 0
    property Item backdrop: null
    default property alias content: contentHolder.data

    implicitWidth: contentHolder.childrenRect.width
    implicitHeight: contentHolder.childrenRect.height

    // The shadow falls from the whole card: content, material and border together.
    layer.enabled: true
    layer.effect: DropShadow {
        objectName: "shadow"
        color: Qt.rgba(0, 0, 0, 0.12)
        radius: 16
        samples: 33
        horizontalOffset: 0
        verticalOffset: 6
        transparentBorder: true
        // The blur passes render into a texture that is reused until the card changes: a
        // list of cards moving under the pointer would otherwise blur every card every frame.
        cached: true
    }

    Item {
        id: material
        objectName: "material"
        anchors.fill: parent

        ShaderEffectSource {
            id: backdropSource
            anchors.fill: parent
            visible: false
            live: true
            sourceItem: card.backdrop
            // The part of the backdrop under the card. Reading the x and y of every ancestor
            // makes the rectangle follow the card when any of them moves.
            sourceRect: {
                if (!card.backdrop)
                    return Qt.rect(0, 0, 0, 0);
                const scenePosition = item => {
                    let x = 0, y = 0;
                    for (let it = item; it; it = it.parent) {
                        x += it.x;
                        y += it.y;
                    }
                    return Qt.point(x, y);
                };
                const at = scenePosition(card);
                const origin = scenePosition(card.backdrop);
                return Qt.rect(at.x - origin.x, at.y - origin.y, card.width, card.height);
            }
        }
        FastBlur {
            id: blurred
            anchors.fill: parent
            source: backdropSource
            radius: 40
            visible: false
        }
        Rectangle {
            id: shape
            anchors.fill: parent
            radius: card.radius
            visible: false
        }
        OpacityMask {
            anchors.fill: parent
            source: blurred
            maskSource: shape
            visible: card.backdrop !== null
        }
        // The thin material's own tint over whatever shows through, in the theme's window colour
        // (dark while the window is dark).
        Rectangle {
            objectName: "tint"
            anchors.fill: parent
            radius: card.radius
            color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b,
                           card.backdrop ? 0.45 : 0.72)
        }
    }

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    // Rectangle borders are drawn inside the outline, as the hairline must be.
    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.25)
    }
}
