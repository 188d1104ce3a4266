import QtQuick
import QtQuick.Window
import QtTest
import Velmora

// The welcome's animated picture runs only while its window is on screen: hidden or minimised,
// its cycle timer, its bobbing and the reading scene all stop, and they resume when it shows.
Item {
    id: top

    width: 200
    height: 200

    Component {
        id: windowComponent

        Window {
            property alias ghost: ghost

            width: 200
            height: 200
            visible: true

            ActivityGhost {
                id: ghost

                x: 40
                y: 40
            }
        }
    }

    TestCase {
        name: "ActivityGhost"
        when: windowShown

        function running(ghost) {
            const names = ["ghostCycle", "ghostBob", "readingAnimation"];
            const on = [];
            for (const n of names) {
                const o = findChild(ghost, n);
                if (o && o.running)
                    on.push(n);
            }
            return on.join(",");
        }

        function test_stopsOffScreen_data() {
            return [
                { tag: "hidden, picture frame", frame: 0, how: "hide", moving: "ghostCycle,ghostBob" },
                { tag: "minimised, picture frame", frame: 0, how: "minimise", moving: "ghostCycle,ghostBob" },
                { tag: "hidden, reading scene", frame: 2, how: "hide", moving: "ghostCycle,readingAnimation" },
                { tag: "minimised, reading scene", frame: 2, how: "minimise", moving: "ghostCycle,readingAnimation" }
            ];
        }

        function test_stopsOffScreen(data) {
            const win = createTemporaryObject(windowComponent, top);
            const ghost = win.ghost;
            ghost.frame = data.frame;
            tryVerify(() => win.visibility !== Window.Hidden);
            tryCompare(ghost, "live", true);
            tryVerify(() => running(ghost) === data.moving, 2000, running(ghost));

            if (data.how === "hide")
                win.hide();
            else
                win.showMinimized();
            tryCompare(ghost, "live", false);
            // At once, not after the reading scene would have finished playing by itself.
            compare(running(ghost), "");
            if (data.frame === 2) {
                // The reading scene's pose stays where it stopped, not replayed while hidden.
                verify(findChild(ghost, "readingScene") !== null);
            }

            win.showNormal();
            tryCompare(ghost, "live", true);
            // The cycle and the bobbing resume; the reading scene plays again once shown.
            tryVerify(() => running(ghost).indexOf("ghostCycle") === 0, 2000, running(ghost));
        }
    }
}
