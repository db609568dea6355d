pragma Singleton
import QtQuick

// The design's symbol names and their files in qrc:/Murvane/icons/. Add a row (and the SVG) for a
// symbol of your own; draw symbols with Symbol { name: ... }.
QtObject {
    readonly property string folder: "qrc:/Murvane/icons/"
    readonly property var table: ({
        "arrow.triangle.2.circlepath": "arrow.triangle.2.circlepath.svg",
        "arrow.up.forward.app": "arrow.up.forward.app.svg",
        "checkmark.circle.fill": "checkmark.circle.fill.svg",
        "checkmark": "checkmark.svg",
        "chevron.down": "chevron.down.svg",
        "clock.arrow.circlepath": "clock.arrow.circlepath.svg",
        "desktopcomputer": "desktopcomputer.svg",
        "doc.badge.ellipsis": "doc.badge.ellipsis.svg",
        "exclamationmark.triangle.fill": "exclamationmark.triangle.fill.svg",
        "exclamationmark.triangle": "exclamationmark.triangle.svg",
        "film": "film.svg",
        "folder": "folder.svg",
        "g.circle.fill": "g.circle.fill.svg",
        "link.badge.minus": "link.badge.minus.svg",
        "link.badge.plus": "link.badge.plus.svg",
        "magnifyingglass": "magnifyingglass.svg",
        "mic.fill": "mic.fill.svg",
        "mic": "mic.svg",
        "music.note.list": "music.note.list.svg",
        "music.note": "music.note.svg",
        "pause.fill": "pause.fill.svg",
        "person.crop.circle.badge.checkmark": "person.crop.circle.badge.checkmark.svg",
        "photo.on.rectangle": "photo.on.rectangle.svg",
        "play.circle": "play.circle.svg",
        "play.fill": "play.fill.svg",
        "rectangle.portrait.and.arrow.right": "rectangle.portrait.and.arrow.right.svg",
        "square.and.arrow.up": "square.and.arrow.up.svg",
        "stop.fill": "stop.fill.svg",
        "text.badge.plus": "text.badge.plus.svg",
        "trash": "trash.svg",
        "tray.and.arrow.down": "tray.and.arrow.down.svg",
        "video": "video.svg",
        "wand.and.sparkles": "wand.and.sparkles.svg",
        "waveform.badge.magnifyingglass": "waveform.badge.magnifyingglass.svg",
        "waveform.circle.fill": "waveform.circle.fill.svg",
        "waveform.circle": "waveform.circle.svg",
        "waveform": "waveform.svg",
        "xmark.circle.fill": "xmark.circle.fill.svg",
        "xmark.circle": "xmark.circle.svg",
        "xmark": "xmark.svg"
    })

    function has(name) { return table[name] !== undefined; }
    // The file of a symbol; empty for an unknown name.
    function url(name) { return has(name) ? folder + table[name] : ""; }
}
