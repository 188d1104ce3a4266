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
    readonly property bool shown: bubble ? bubble.visible : false
    // The box, made when first shown: a window has many tooltips and shows few.
    property Rectangle bubble: null

    readonly property Timer timer: Timer {
        interval: tip.delay
        onTriggered: tip.place()
    }

    readonly property Component box: Component {
        Rectangle {
            property alias text: label.text

            objectName: "toolTipBubble"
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
            }
        }
    }

    // Placed when shown: a tooltip does not follow a target that moves under it.
    function place() {
        const layer = target && target.Window.window ? target.Window.window.contentItem : null;
        if (!visible || !layer)
            return;
        if (!bubble)
            bubble = box.createObject(layer);
        else
            bubble.parent = layer;
        bubble.text = text;
        const at = target.mapToItem(layer, isNaN(x) ? (target.width - bubble.width) / 2 : x,
                                    !isNaN(y) ? y : above ? -bubble.height - 4 : target.height + 4);
        bubble.x = Math.round(Math.max(0, Math.min(at.x, layer.width - bubble.width)));
        bubble.y = Math.round(Math.max(0, Math.min(at.y, layer.height - bubble.height)));
        bubble.visible = true;
    }

    onVisibleChanged: {
        if (bubble)
            bubble.visible = false;
        if (visible)
            timer.restart();
        else
            timer.stop();
    }
    onTextChanged: if (bubble && bubble.visible) place()
    // The window's layer holds it; it goes with the tip.
    Component.onDestruction: if (bubble) bubble.destroy()
}
