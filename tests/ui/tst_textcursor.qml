import QtQuick
import QtTest
import Velmora

// The text cursor blinks while the user types, then stays lit: a still window draws nothing.
Item {
    id: top

    width: 400
    height: 200

    Component {
        id: inputScene

        Item {
            property alias input: input
            property alias other: other
            property Item cursor: null

            anchors.fill: parent

            TextInput {
                id: input

                width: 200
                height: 30
                color: "#123456"
                cursorDelegate: TextCursor {
                    blinkTimeout: 600
                    flashTime: 100
                }
            }

            TextInput {
                id: other

                y: 50
                width: 200
                height: 30
            }
        }
    }

    Component {
        id: composerScene

        Composer {
            width: 600
        }
    }

    TestCase {
        name: "TextCursor"
        when: windowShown

        // Counts the cursor's switches between lit and dark.
        SignalSpy {
            id: litSpy

            signalName: "litChanged"
        }

        function cursorOf(input) {
            for (let i = 0; i < input.children.length; ++i) {
                if (input.children[i].objectName === "textCursor")
                    return input.children[i];
            }
            return null;
        }

        function init() {
            litSpy.clear();
        }

        // The scene with its input focused (the input makes its cursor then).
        function focusedScene() {
            const s = createTemporaryObject(inputScene, top);
            s.input.forceActiveFocus();
            s.cursor = cursorOf(s.input);
            verify(s.cursor !== null);
            return s;
        }

        function test_blinks_then_stays_lit() {
            const s = focusedScene();
            compare(s.cursor.input, s.input);
            compare(s.cursor.color, s.input.color);
            verify(s.cursor.blinking);
            litSpy.target = s.cursor;
            // It goes dark and lit again while blinking.
            tryVerify(() => litSpy.count >= 2, 1000);
            // Then stops, lit, and stays so.
            tryCompare(s.cursor, "blinking", false, 3000);
            verify(s.cursor.lit);
            verify(s.cursor.visible);
        }

        function test_input_wakes_the_blink_data() {
            return [
                { tag: "typing", act: s => keyClick(Qt.Key_A) },
                { tag: "moving the cursor", act: s => keyClick(Qt.Key_Left) },
                { tag: "text set by the program", act: s => s.input.text = "hello" }
            ];
        }

        function test_input_wakes_the_blink(data) {
            const s = focusedScene();
            s.input.text = "ab";
            tryCompare(s.cursor, "blinking", false, 3000);
            data.act(s);
            verify(s.cursor.blinking);
            verify(s.cursor.lit);
            // The quiet time starts over from the input.
            tryCompare(s.cursor, "blinking", false, 3000);
            verify(s.cursor.visible);
        }

        function test_hidden_without_focus() {
            const s = focusedScene();
            verify(s.cursor.visible);
            s.other.forceActiveFocus();
            verify(!s.cursor.visible);
            verify(!s.cursor.blinking);
            // Focus coming back shows it lit at once, blinking afresh.
            s.input.forceActiveFocus();
            verify(s.cursor.visible);
            verify(s.cursor.blinking);
        }

        function test_no_blinking_when_the_platform_says_so() {
            const s = focusedScene();
            verify(s.cursor.blinking);
            s.cursor.flashTime = 0;
            verify(s.cursor.visible);
            verify(!s.cursor.blinking);
            keyClick(Qt.Key_B);
            verify(!s.cursor.blinking);
            verify(s.cursor.visible);
        }

        function test_composer_cursor_stops_blinking() {
            const composer = createTemporaryObject(composerScene, top);
            composer.focusField();
            const cursor = cursorOf(composer.field);
            verify(cursor !== null);
            verify(cursor.visible);
            verify(cursor.blinking);
            compare(cursor.blinkTimeout, 10000);
            // A shorter quiet time, from the next input on.
            cursor.blinkTimeout = 300;
            keyClick(Qt.Key_H);
            compare(composer.field.text, "h");
            verify(cursor.blinking);
            tryCompare(cursor, "blinking", false, 3000);
            verify(cursor.visible);
        }
    }
}
