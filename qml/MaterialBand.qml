import QtQuick
import Qt5Compat.GraphicalEffects

// A band of the ultra-thin material across the top of a scroll view: what lies under it
// (`backdrop`, an item drawn behind the band and not one of its ancestors, in the same parent)
// blurred and tinted, covering `solid` points from the top and fading out over `fade` points
// below. Text that scrolls under it cannot be read through it.
Item {
    id: band

    property Item backdrop: null
    property real solid: 0
    property real fade: 24

    height: solid + fade
    // The blur redraws with the backdrop every frame, so it is made only while the band shows.
    readonly property bool shows: visible && opacity > 0 && solid > 0

    ShaderEffectSource {
        id: under
        anchors.fill: parent
        visible: false
        sourceItem: band.shows ? band.backdrop : null
        live: band.shows
        sourceRect: band.backdrop ? Qt.rect(band.x - band.backdrop.x, band.y - band.backdrop.y, band.width, band.height)
                                  : Qt.rect(0, 0, 0, 0)
    }

    Item {
        objectName: "material"
        anchors.fill: parent
        visible: band.shows
        layer.enabled: band.shows
        layer.effect: OpacityMask { maskSource: fadeMask }

        FastBlur {
            anchors.fill: parent
            source: under
            radius: 48
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.ultraThinMaterial
        }
    }

    Rectangle {
        id: fadeMask
        anchors.fill: parent
        visible: false
        gradient: Gradient {
            GradientStop { position: 0; color: "black" }
            GradientStop { position: band.height > 0 ? band.solid / band.height : 0; color: "black" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
