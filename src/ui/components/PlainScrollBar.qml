import QtQuick
import Velmora

// A slim scroll bar made of plain items (no controls module to load), declared beside its
// `flickable` (same parent) or held by it (`parent` the flickable itself, not its content): it
// lies along the flickable's right edge, shows only when there is something to scroll, and its
// handle can be dragged (a press on the track brings it there).
Item {
    id: bar

    property Flickable flickable
    readonly property real size: flickable ? Math.min(1, flickable.visibleArea.heightRatio) : 1
    readonly property real handleSize: Math.max(0.1, size)
    readonly property bool active: drag.pressed || (flickable !== null && flickable.moving)

    // Moves the view so that the handle's top is at `share` of the track (0 to 1 - handleSize).
    function scrollTo(share) {
        const room = flickable.contentHeight - flickable.height;
        const span = 1 - handleSize;
        if (room <= 0 || span <= 0)
            return;
        flickable.contentY = flickable.originY + Math.max(0, Math.min(1, share / span)) * room;
    }

    readonly property bool held: flickable !== null && parent === flickable

    x: flickable ? (held ? 0 : flickable.x) + flickable.width - width : 0
    y: flickable && !held ? flickable.y : 0
    width: 6
    height: flickable ? flickable.height : 0
    z: 1
    visible: size < 0.999

    Rectangle {
        id: handle

        objectName: "scrollHandle"

        readonly property real track: bar.height - 2
        readonly property real room: bar.flickable ? bar.flickable.contentHeight - bar.flickable.height : 0
        readonly property real share: room > 0 && bar.flickable
            ? Math.max(0, Math.min(1, (bar.flickable.contentY - bar.flickable.originY) / room)) : 0

        x: 1
        y: 1 + share * (1 - bar.handleSize) * track
        width: 4
        height: bar.handleSize * track
        radius: 2
        color: Theme.borderStrong
        opacity: bar.active || drag.containsMouse ? 1 : 0.6
    }

    MouseArea {
        id: drag

        property real grab: -1

        anchors.fill: parent
        hoverEnabled: true
        onPressed: mouse => {
            // Held where it was taken; a press on the track centres the handle there first.
            const onHandle = mouse.y >= handle.y && mouse.y <= handle.y + handle.height;
            grab = onHandle ? mouse.y - handle.y : handle.height / 2;
            if (!onHandle)
                bar.scrollTo((mouse.y - grab - 1) / handle.track);
        }
        onPositionChanged: mouse => {
            if (pressed && grab >= 0)
                bar.scrollTo((mouse.y - grab - 1) / handle.track);
        }
    }
}
