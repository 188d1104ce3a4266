import QtQuick
import QtQuick.Templates as T
import Velmora

// The shared rules of every button: hand pointer, 55 % opacity and no hover change while
// disabled, a visible ring for keyboard focus, Enter and Return press it as Space does.
// `pointerOver` is the hover state to style with.
T.AbstractButton {
    id: control

    readonly property bool pointerOver: enabled && hovered
    property real focusRadius: Theme.rSm
    property real disabledOpacity: Theme.disabledOpacity

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : disabledOpacity
    Accessible.name: text

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (control.enabled)
            control.clicked();
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    FocusRing {
        controlRadius: control.focusRadius
        visible: control.visualFocus
    }
}
