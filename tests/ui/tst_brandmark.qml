import QtQuick
import QtTest
import Velmora

Item {
    id: top

    width: 300
    height: 200

    Component {
        id: markComponent

        BrandMark {
            x: 100
            y: 60
        }
    }

    TestCase {
        name: "BrandMark"
        when: windowShown

        function make(props) {
            mouseMove(top, 5, 5);
            return createTemporaryObject(markComponent, top, props);
        }

        function test_tileOrBare_data() {
            return [
                { tag: "tile", background: true, picture: 36 * 0.58, variant: "@42.png" },
                { tag: "bare", background: false, picture: 36, variant: "@84.png" }
            ];
        }

        function test_tileOrBare(data) {
            const mark = make({ size: 36, background: data.background });
            compare(mark.width, 36);
            compare(findChild(mark, "brandFill").visible, data.background);
            compare(findChild(mark, "brandImage").width, data.picture);
            const image = findChild(mark, "brandImage");
            // A stored variant about the size shown (at twice the density), not the 1024 px one.
            compare(String(image.source), Theme.picture(Theme.mascotKey, Math.ceil(data.picture * 2)));
            verify(String(image.source).endsWith(data.variant), image.source);
            tryCompare(image, "status", Image.Ready);
        }

        function test_hover_data() {
            return [
                { tag: "hover effect", hoverEffect: true, background: true, spin: false, grown: 1.08, tilt: 8, glow: true },
                { tag: "no hover effect", hoverEffect: false, background: false, spin: false, grown: 1, tilt: 0, glow: false },
                { tag: "bare keeps no glow", hoverEffect: true, background: false, spin: false, grown: 1.08, tilt: 8, glow: false },
                { tag: "spinning mark grows too", hoverEffect: true, background: true, spin: true, grown: 1.08, tilt: 8, glow: true }
            ];
        }

        function test_hover(data) {
            const mark = make({ size: 36, hoverEffect: data.hoverEffect, background: data.background, spin: data.spin });
            const tile = findChild(mark, "brandTile");
            // The glow exists only while it shows.
            const glowShown = () => {
                const glow = findChild(mark, "brandGlow");
                return glow !== null && glow.visible && glow.opacity > 0;
            };
            verify(!glowShown());
            mouseMove(mark, 18, 18);
            tryCompare(tile, "grown", data.grown);
            tryCompare(tile, "tilt", data.tilt);
            if (data.glow)
                tryVerify(() => glowShown() && findChild(mark, "brandGlow").opacity === 1);
            else
                verify(!glowShown());
            mouseMove(top, 5, 5);
            tryCompare(tile, "grown", 1);
            tryCompare(tile, "tilt", 0);
            tryVerify(() => findChild(mark, "brandGlow") === null);
        }

        function test_spinTurns() {
            const mark = make({ size: 26, spin: true });
            const spinner = findChild(mark, "brandSpinner");
            const first = spinner.rotation;
            tryVerify(() => spinner.rotation !== first);
            mark.spin = false;
            tryCompare(spinner, "rotation", 0);
        }
    }
}
