import QtQuick
import QtTest
import Velmora

// Every icon shape the views cite draws a visible line drawing at the size asked for.
Rectangle {
    id: top

    width: 100
    height: 100
    color: "black"

    Component {
        id: iconComponent

        Icon {
            x: 10
            y: 10
            size: 48
            color: "white"
        }
    }

    TestCase {
        name: "Icon"
        when: windowShown

        function test_shapesDraw_data() {
            return ["close", "chevronDown", "chevronUp", "plus", "chat", "list", "grid", "document",
                    "bin", "wand", "send"].map(name => ({ tag: name, name: name }));
        }

        function test_shapesDraw(data) {
            const path = Icons[data.name];
            verify(typeof path === "string" && path.length > 0, "no path for " + data.name);
            const icon = createTemporaryObject(iconComponent, top, { path: path });
            compare(icon.width, 48);
            waitForRendering(icon);
            const shot = grabImage(top);
            let ink = 0;
            let outside = 0;
            for (let y = 0; y < top.height; y += 2) {
                for (let x = 0; x < top.width; x += 2) {
                    if (shot.red(x, y) < 128)
                        continue;
                    if (x >= 10 && x < 58 && y >= 10 && y < 58)
                        ++ink;
                    else
                        ++outside;
                }
            }
            verify(ink > 15, data.name + " drew " + ink + " light samples");
            compare(outside, 0);
        }
    }
}
