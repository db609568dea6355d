import QtQuick

// The capsule label of a menu button: a symbol, a one-line title that shrinks to 0.8 of its size
// before it is cut, and an optional trailing symbol (a chevron), 156 points wide on a glass card.
//   ControlPill { title: "Auto"; symbol: "wand.and.sparkles"; trailing: "chevron.down" }
// It draws the label only; put it in a button or menu that handles the press. `hovered` and
// `pressed` give the hover and pressed fills.
GlassCard {
    id: pill

    property string title
    property string symbol
    // A symbol name, or empty for none.
    property string trailing: ""
    property bool hovered: false
    property bool pressed: false

    readonly property font titleFont: Theme.font("subheadline", Font.Medium)

    radius: 22
    width: 156
    implicitWidth: 156
    implicitHeight: row.implicitHeight + 18

    Rectangle {
        objectName: "stateFill"
        width: pill.width
        height: pill.height
        radius: pill.radius
        color: pill.pressed ? Theme.pressedFill : pill.hovered ? Theme.hoverFill : "transparent"
    }

    Row {
        id: row
        objectName: "pillRow"
        spacing: 8
        // 14 points each side; the row is centred in what is left.
        readonly property real room: pill.width - 28
        x: 14 + Math.max(0, (room - width) / 2)
        y: 9

        Symbol {
            objectName: "pillSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: pill.symbol
            size: Math.round(pill.titleFont.pixelSize * 1.1)
            color: Theme.primary
        }
        Text {
            id: titleText
            objectName: "pillTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.title
            textFormat: Text.PlainText
            font: pill.titleFont
            color: Theme.primary
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(pill.titleFont.pixelSize * 0.8)
            // What the symbols leave of the row.
            width: Math.min(implicitWidth,
                            row.room - 8 - pill.titleFont.pixelSize * 1.1
                            - (trailingSymbol.visible ? trailingSymbol.width + 8 : 0))
        }
        Symbol {
            id: trailingSymbol
            objectName: "pillTrailing"
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.trailing !== ""
            name: pill.trailing
            size: Math.round(Theme.font("caption2").pixelSize * 0.9)
            color: Theme.secondary
        }
    }
}
