import QtQuick
import Velmora

// A tooltip made of plain items (no controls module to load): `text` in a small elevated box,
// `delay` ms after `visible` turns true, at (`x`, `y`) of `target` or, by default, centred below
// it (above it with `above`). The box lies in the window's top layer, so that neither a neighbour nor a clip hides it.
QtObject {
    id: tip

    required property Item target
    property bool visible: false
    property int delay: 500
    property string text
    property real x: NaN
    property real y: NaN
    property bool above: false
    // The box is on screen (after the delay).
    readonly property bool shown: bubble.visible

    readonly property Timer timer: Timer {
        interval: tip.delay
        onTriggered: tip.place()
    }

    readonly property Rectangle bubble: Rectangle {
        objectName: "toolTipBubble"
        parent: tip.target && tip.target.Window.window ? tip.target.Window.window.contentItem : null
        visible: false
        z: 1000
        width: label.implicitWidth + 16
        height: label.implicitHeight + 12
        radius: Theme.rEntry
        color: Theme.bgElevated
        border.width: 1
        border.color: Theme.borderStrong

        UiText {
            id: label

            x: 8
            y: 6
            px: Theme.em78
            lineBox: 0
            color: Theme.text
            text: tip.text
        }
    }

    // Placed when shown: a tooltip does not follow a target that moves under it.
    function place() {
        if (!visible || !bubble.parent || !target)
            return;
        const at = target.mapToItem(bubble.parent, isNaN(x) ? (target.width - bubble.width) / 2 : x,
                                    !isNaN(y) ? y : above ? -bubble.height - 4 : target.height + 4);
        bubble.x = Math.round(Math.max(0, Math.min(at.x, bubble.parent.width - bubble.width)));
        bubble.y = Math.round(Math.max(0, Math.min(at.y, bubble.parent.height - bubble.height)));
        bubble.visible = true;
    }

    onVisibleChanged: {
        bubble.visible = false;
        if (visible)
            timer.restart();
        else
            timer.stop();
    }
    onTextChanged: if (bubble.visible) place()
}
