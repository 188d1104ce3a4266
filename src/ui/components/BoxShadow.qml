import QtQuick
import Velmora

// The shadow of a rounded box, as a style sheet's box-shadow draws it. Fill the box with it and
// put it below the box: it spreads `blur` px beyond, moved by the offsets.
Item {
    id: shadow

    property color color: Theme.shadow
    property real radius: 0
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0

    SoftShadow {
        readonly property real extent: Math.ceil(shadow.blur * 1.5) + 1
        x: shadow.offsetX - extent
        y: shadow.offsetY - extent
        width: shadow.width + 2 * extent
        height: shadow.height + 2 * extent
        margin: extent
        cornerRadius: shadow.radius
        sigma: shadow.blur / 2
        color: shadow.color
    }
}
