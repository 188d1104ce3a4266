import QtQuick
import Velmora

// The shared rules of every button (PlainButton's): hand pointer, 55 % opacity and no hover
// change while disabled, a visible ring for keyboard focus, Enter and Return press it as Space
// does. `pointerOver` is the hover state to style with. It has no size of its own: each button
// gives its own.
PlainButton {
    implicitWidth: 0
    implicitHeight: 0
}
