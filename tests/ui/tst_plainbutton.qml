import QtQuick
import QtTest
import Velmora

// A plain button shows its ring while it has the keyboard's focus, and only then.
Rectangle {
    id: top

    width: 200
    height: 100
    color: "black"

    Item {
        id: before

        width: 10
        height: 10
        activeFocusOnTab: true
    }

    Component {
        id: buttonComponent

        PlainButton {
            x: 50
            y: 30
            width: 100
            height: 40
            text: "Go"
            focusRadius: 0
            background: Rectangle { color: "black" }
        }
    }

    TestCase {
        name: "PlainButton"
        when: windowShown

        // How many samples of the band 1 to 3 px outside the button carry the ring's colour.
        function ringSamples() {
            const shot = grabImage(top);
            const ring = Theme.purpleLight;
            let found = 0;
            for (let x = 50; x < 150; x += 5) {
                for (const y of [28, 71]) {
                    const c = shot.pixel(x, y);
                    if (Math.abs(c.r - ring.r) < 0.1 && Math.abs(c.g - ring.g) < 0.1 && Math.abs(c.b - ring.b) < 0.1)
                        ++found;
                }
            }
            return found;
        }

        function test_ringFollowsKeyboardFocus() {
            const button = createTemporaryObject(buttonComponent, top);
            before.forceActiveFocus();
            waitForRendering(top);
            compare(ringSamples(), 0);

            keyClick(Qt.Key_Tab);
            verify(button.activeFocus);
            waitForRendering(top);
            verify(ringSamples() >= 30, "ring samples: " + ringSamples());

            before.forceActiveFocus();
            waitForRendering(top);
            compare(ringSamples(), 0);

            // Shown again the second time, from the ring made the first time.
            button.forceActiveFocus();
            waitForRendering(top);
            verify(ringSamples() >= 30);
        }

        function test_keysClick_data() {
            return [
                { tag: "Return", key: Qt.Key_Return },
                { tag: "Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space }
            ];
        }

        function test_keysClick(data) {
            const button = createTemporaryObject(buttonComponent, top);
            const clicks = createTemporaryObject(spyComponent, top, { target: button });
            button.forceActiveFocus();
            keyClick(data.key);
            compare(clicks.count, 1);
            button.enabled = false;
            button.enabled = true;
            button.forceActiveFocus();
            button.enabled = false;
            keyClick(data.key);
            compare(clicks.count, 1);
        }
    }

    Component {
        id: spyComponent

        SignalSpy {
            signalName: "clicked"
        }
    }
}
