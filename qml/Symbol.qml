import QtQuick
import Murvane.Screens

// One symbol of the icon table, `size` pixels square, painted in `color`.
SymbolImage {
    property string name
    property real size: 16
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    color: Theme.primary
    source: Icons.url(name)
}
