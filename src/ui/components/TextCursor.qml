import QtQuick

// The cursor of a text input (its cursorDelegate): blinks at the platform's rate while the user
// types or moves it, then stays lit after `blinkTimeout` ms without input, as desktops do, so a
// still window draws no frames. A flash time of 0 (the platform's "do not blink") keeps it lit.
Rectangle {
    id: cursor

    property Item input: parent
    property int blinkTimeout: 10000
    property int flashTime: Qt.styleHints.cursorFlashTime
    // Lit or dark within a blink; always lit once the blinking stopped.
    property bool lit: true
    readonly property bool blinking: blinkTimer.running
    readonly property bool active: input !== null && input.cursorVisible && input.activeFocus

    // Lit again and blinking afresh: after input, a cursor move, or focus coming back.
    function wake() {
        lit = true;
        if (!active || flashTime <= 0) {
            blinkTimer.stop();
            quietTimer.stop();
            return;
        }
        blinkTimer.restart();
        quietTimer.restart();
    }

    objectName: "textCursor"
    width: input ? Math.max(1, Math.round(input.cursorRectangle.width)) : 1
    color: input ? input.color : "transparent"
    visible: active && lit
    onActiveChanged: wake()
    onFlashTimeChanged: wake()

    Connections {
        target: cursor.input

        function onCursorPositionChanged() {
            cursor.wake();
        }
        function onTextChanged() {
            cursor.wake();
        }
    }

    Timer {
        id: blinkTimer

        interval: Math.max(1, cursor.flashTime / 2)
        repeat: true
        onTriggered: cursor.lit = !cursor.lit
    }

    Timer {
        id: quietTimer

        interval: Math.max(0, cursor.blinkTimeout)
        onTriggered: {
            blinkTimer.stop();
            cursor.lit = true;
        }
    }
}
