import QtQuick
import Velmora

// A caption over a text field, as the sign-in card shows them. Plain items: the screen that
// shows first loads no controls.
Column {
    id: row

    property alias label: caption.text
    property alias input: field
    property alias text: field.text
    // The standard hint pointing at this field; empty when none.
    property string hint
    // Its bubble, made when the field first has a hint: most starts show none, and the screen's
    // first frame need not compile or make it.
    property Item bubble: null

    signal accepted()
    signal hintDismissed()

    spacing: 6
    // Its hint bubble lies over the rows below.
    z: bubble && bubble.opened ? 1 : 0

    onHintChanged: {
        if (bubble || hint.length === 0)
            return;
        const made = Qt.createComponent(Qt.resolvedUrl("../components/BubbleHint.qml"))
            .createObject(field, { "text": Qt.binding(() => row.hint) });
        if (!made)
            return;
        made.dismissed.connect(row.hintDismissed);
        bubble = made;
    }

    UiText {
        id: caption

        width: parent.width
        px: Theme.em82
        font.weight: Font.DemiBold
        color: Theme.textDim
    }

    TextInput {
        id: field

        width: parent.width
        // Text at 0.95 em of the caption, in its colour; the box keeps the control's height.
        font.family: Theme.bodyFamily
        font.pixelSize: Math.round(Theme.em78)
        height: Math.round(22 + Theme.em78 * Theme.controlLineHeight)
        leftPadding: 13
        rightPadding: 13
        verticalAlignment: TextInput.AlignVCenter
        color: Theme.textDim
        selectionColor: Theme.purple
        selectedTextColor: Theme.white
        passwordCharacter: "\u2022"
        selectByMouse: true
        activeFocusOnTab: true
        cursorDelegate: TextCursor {}
        Accessible.role: Accessible.EditableText
        // Read again when the echo mode changes: turning to a password field clears the name.
        Accessible.name: echoMode, caption.text
        Accessible.description: row.hint
        onAccepted: row.accepted()

        Rectangle {
            z: -1
            anchors.fill: parent
            radius: Theme.rSm
            color: field.activeFocus ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: field.activeFocus ? Theme.purple : Theme.border

            Behavior on color {
                EaseColor { duration: Theme.transitionXl }
            }
            Behavior on border.color {
                EaseColor { duration: Theme.transitionXl }
            }
        }
    }
}
