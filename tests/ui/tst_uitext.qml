import QtQuick
import QtTest
import Velmora

// Body text keeps the web's line box: a line as high as `px * lineBox`, with the glyphs in its
// middle (half the extra height above them, half below); `lineBox: 0` keeps the font's own.
Item {
    id: top

    width: 400
    height: 300

    Component {
        id: textComponent

        UiText {
            text: "Ag"
        }
    }

    FontMetrics {
        id: metrics
    }

    TestCase {
        name: "UiText"
        when: windowShown

        function test_lineBox_data() {
            return [
                { tag: "body", px: 14.5, lineBox: 1.5 },
                { tag: "small, tall box", px: Theme.em75, lineBox: 2 },
                { tag: "large", px: Theme.em150, lineBox: 1.5 },
                { tag: "font's own", px: 14.5, lineBox: 0 }
            ];
        }

        function test_lineBox(data) {
            const t = createTemporaryObject(textComponent, top, { px: data.px, lineBox: data.lineBox });
            metrics.font = t.font;
            const glyphs = metrics.ascent + metrics.descent;
            const half = data.lineBox > 0 ? (data.px * data.lineBox - glyphs) / 2 : 0;
            verify(data.lineBox === 0 || half > 1, "the box is taller than the font: " + half);
            compare(t.halfLeading, half);
            compare(t.topPadding, half);
            // The baseline sits that far below where the font alone puts it.
            const plain = createTemporaryObject(textComponent, top, { px: data.px, lineBox: 0 });
            fuzzyCompare(t.baselineOffset - plain.baselineOffset, half, 0.5);
            if (data.lineBox > 0)
                compare(t.height, Math.round(data.px * data.lineBox));
        }
    }
}
