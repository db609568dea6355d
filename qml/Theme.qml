pragma Singleton
import QtQuick
import Murvane.Screens

// The one table of text styles and colours of every view. Light or dark follows the desktop
// palette (the lightness of its window colour) unless the setting "appearance" says "light" or
// "dark". Text follows the desktop's font; each style is that size times a ratio.
QtObject {
    id: theme

    readonly property SystemPalette systemPalette: SystemPalette { colorGroup: SystemPalette.Active }

    readonly property bool paletteIsDark: systemPalette.window.hslLightness < 0.5
    // Set by the main window while a view wants the dark look whatever the choice (listening).
    property bool forcedDark: false
    readonly property bool dark: forcedDark || DesktopAppearance.appearance === "dark"
                                 || (DesktopAppearance.appearance === "system" && paletteIsDark)
    // The palette's own colours fit only when the chosen appearance is the palette's.
    readonly property bool paletteFits: dark === paletteIsDark

    function pick(light, darkColour) { return dark ? darkColour : light; }

    // ---- colours ----
    readonly property color windowBackground: paletteFits ? systemPalette.window : pick("#ececec", "#1e1e1e")
    readonly property color primary: paletteFits ? systemPalette.windowText : pick("#000000", "#ffffff")
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, dark ? 0.55 : 0.5)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.25)
    readonly property color quaternary: Qt.rgba(primary.r, primary.g, primary.b, 0.1)
    readonly property color hoverFill: Qt.rgba(primary.r, primary.g, primary.b, 0.06)
    readonly property color pressedFill: Qt.rgba(primary.r, primary.g, primary.b, 0.12)

    // The palette's highlight unless it is a plain grey (then the platform blue).
    readonly property color accent: systemPalette.highlight.hslSaturation > 0.15
                                    ? systemPalette.highlight : pick("#007aff", "#0a84ff")
    readonly property color red: pick("#ff3b30", "#ff453a")
    readonly property color green: pick("#34c759", "#30d158")
    readonly property color orange: pick("#ff9500", "#ff9f0a")
    readonly property color yellow: pick("#ffcc00", "#ffd60a")
    readonly property color purple: pick("#af52de", "#bf5af2")
    readonly property color blue: pick("#007aff", "#0a84ff")
    readonly property color cyan: pick("#32ade6", "#64d2ff")
    readonly property color gray: pick("#8e8e93", "#98989d")

    // Materials: the window colour at 70 % (ultra thin 55 %).
    readonly property color regularMaterial: Qt.rgba(windowBackground.r, windowBackground.g, windowBackground.b, 0.7)
    readonly property color ultraThinMaterial: Qt.rgba(windowBackground.r, windowBackground.g, windowBackground.b, 0.55)

    function opacity(colour, alpha) { return Qt.rgba(colour.r, colour.g, colour.b, alpha); }

    // ---- text ----
    readonly property font baseFont: Qt.application.font
    readonly property real baseSize: baseFont.pixelSize > 0 ? baseFont.pixelSize
                                                            : baseFont.pointSize * 96 / 72
    readonly property var styles: ({
        largeTitle: [2.0, Font.Normal],
        title: [1.7, Font.Normal],
        title2: [1.3, Font.Normal],
        title3: [1.15, Font.Normal],
        headline: [1.0, Font.Bold],
        body: [1.0, Font.Normal],
        callout: [0.92, Font.Normal],
        subheadline: [0.85, Font.Normal],
        footnote: [0.77, Font.Normal],
        caption: [0.77, Font.Normal],
        caption2: [0.77, Font.Medium]
    })

    // The font of a text style ("body", "caption2", ...), optionally with another weight
    // (Font.Medium, Font.DemiBold, ...).
    function font(style, weight) {
        const entry = styles[style] || styles.body;
        return Qt.font({
            family: baseFont.family,
            pixelSize: Math.round(baseSize * entry[0]),
            weight: weight === undefined ? entry[1] : weight
        });
    }
    // "A system font of size N" in the design stays N pixels.
    function systemFont(size, weight) {
        return Qt.font({ family: baseFont.family, pixelSize: size,
                         weight: weight === undefined ? Font.Normal : weight });
    }

    readonly property font largeTitle: font("largeTitle")
    readonly property font title: font("title")
    readonly property font title2: font("title2")
    readonly property font title3: font("title3")
    readonly property font headline: font("headline")
    readonly property font body: font("body")
    readonly property font callout: font("callout")
    readonly property font subheadline: font("subheadline")
    readonly property font footnote: font("footnote")
    readonly property font caption: font("caption")
    readonly property font caption2: font("caption2")
}
