import QtQuick
import QtTest
import Velmora

// Where the transcript comes to rest after a change: rows in order without overlap, all of them
// from the top while they fit, else the last row's bottom at the view's bottom.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: modelComponent

        ListModel {}
    }

    Component {
        id: holderComponent

        // Builds the transcript when `active` turns on, as the chat view's loader does.
        Loader {
            width: 540
            height: 518
            active: false
            sourceComponent: Transcript {}
        }
    }

    Component {
        id: bubbleComponent

        MessageBubble {
            x: 20
            y: 20
            maxWidth: 500
        }
    }

    TestCase {
        name: "Transcript"
        when: windowShown

        readonly property string reply: "Velmora assistant here.\nYou said: \"Plan a picnic\"\n"
                                        + "A good way in: name the outcome you want, list what you already know, "
                                        + "and take the smallest next step. Connect a provider for full answers."

        function lines(n) {
            return Array(n).fill("a line of the plan").join("\n");
        }

        // The transcript at rest: no scroll under way, the typing row settled, every row in place.
        function atRest(t) {
            if (t.scrolling || t.moving || t.flicking)
                return false;
            const typing = findChild(t.footerItem, "typingRow");
            if (typing === null || typing.opacity !== (t.waiting ? 1 : 0))
                return false;
            // The last row is always built at rest: the view ends at the bottom.
            if (t.count > 0 && t.itemAtIndex(t.count - 1) === null)
                return false;
            for (let i = 0; i < t.count; ++i) {
                const item = t.itemAtIndex(i);
                if (item !== null && item.opacity !== 1)
                    return false;
            }
            return true;
        }

        // Waits for the transcript to rest, at the same place for two checks in a row.
        function waitForRest(t) {
            let last = "";
            tryVerify(() => {
                if (!atRest(t)) {
                    last = "";
                    return false;
                }
                const place = t.contentY + "/" + t.contentHeight;
                const same = place === last;
                last = place;
                return same;
            }, 10000);
        }

        function checkAtRest(t) {
            // Rows follow one another with the spacing between them, none over another.
            let previous = null;
            for (let i = 0; i < t.count; ++i) {
                const item = t.itemAtIndex(i);
                if (item === null) {
                    previous = null;
                    continue;
                }
                if (previous !== null)
                    fuzzyCompare(item.y, previous.y + previous.height + t.spacing, 0.5,
                                 "row " + i + " follows row " + (i - 1));
                previous = item;
            }
            const contentTall = t.contentHeight > t.height + 0.5;
            if (contentTall) {
                fuzzyCompare(t.contentY, t.originY + t.contentHeight - t.height, 0.5, "at the end");
                const last = t.itemAtIndex(t.count - 1);
                verify(last !== null);
                const footer = t.footerItem.height;
                fuzzyCompare(last.y + last.height + footer, t.contentY + t.height, 0.5,
                             "the last row at the bottom");
            } else {
                fuzzyCompare(t.contentY, t.originY, 0.5, "from the top");
                for (let i = 0; i < t.count; ++i) {
                    const item = t.itemAtIndex(i);
                    verify(item !== null, "row " + i + " is built");
                    verify(item.y >= t.contentY - 0.5 && item.y + item.height <= t.contentY + t.height + 0.5,
                           "row " + i + " in view");
                }
            }
        }

        function show(rows, waiting) {
            const model = createTemporaryObject(modelComponent, top);
            for (const r of rows)
                model.append(r);
            const holder = createTemporaryObject(holderComponent, top);
            holder.active = true;
            const t = holder.item;
            t.messages = model;
            t.waiting = waiting;
            return { model: model, t: t, holder: holder };
        }

        function test_replyComesToRest_data() {
            const user = { content: "Plan a picnic for six", isUser: true };
            const tallUser = { content: lines(30), isUser: true };
            return [
                // The reply lands in the turn that shows the transcript (it came during the read).
                { tag: "reply as the transcript is shown", first: [user], waiting: false, sameTurn: true,
                  tall: false },
                { tag: "reply after the typing row", first: [user], waiting: true, sameTurn: false,
                  tall: false },
                { tag: "reply after a frame, no typing row", first: [user], waiting: false, sameTurn: false,
                  tall: false },
                { tag: "tall, reply as shown", first: [tallUser], waiting: false, sameTurn: true,
                  tall: true },
                { tag: "tall, reply after the typing row", first: [tallUser], waiting: true, sameTurn: false,
                  tall: true },
            ];
        }

        function test_replyComesToRest(data) {
            const s = show(data.first, data.waiting);
            if (!data.sameTurn)
                waitForRendering(s.t);
            s.model.append({ content: reply, isUser: false });
            s.t.waiting = false;
            tryCompare(s.t, "count", 2);
            waitForRest(s.t);
            compare(s.t.contentHeight > s.t.height, data.tall);
            checkAtRest(s.t);
        }

        // Shown as plain text; under a resting pointer it becomes selectable, and copies the
        // content unchanged; it stays so while something is selected.
        function test_bubbleTextCanBeSelected_data() {
            return [
                { tag: "markup", text: "<b>bold</b> &amp; <img src=x>", user: true },
                { tag: "spaces and lines", text: "one\n\n   two   spaces\nthree", user: false },
                { tag: "long", text: "word ".repeat(1200), user: false },
            ];
        }

        function test_bubbleTextCanBeSelected(data) {
            const b = createTemporaryObject(bubbleComponent, top, { text: data.text, user: data.user });
            const shown = findChild(b, "bubbleText");
            compare(shown.text, data.text);
            compare(shown.textFormat, Text.PlainText);
            // Nothing selectable is built while the pointer is elsewhere.
            waitForRendering(b);
            compare(findChild(b, "bubbleEdit"), null);
            mouseMove(b, 30, 15);
            tryCompare(b, "selectable", true);
            const edit = findChild(b, "bubbleEdit");
            compare(edit.textFormat, TextEdit.PlainText);
            // Both lay the text out alike: same lines, same height.
            compare(edit.lineCount, shown.lineCount);
            fuzzyCompare(edit.contentHeight, shown.contentHeight, 1);
            verify(!shown.visible);
            mouseDrag(edit, 1, 5, edit.width - 2, edit.height - 6);
            verify(edit.selectedText.length > 0);
            edit.selectAll();
            compare(edit.selectedText, data.text);
            // A selection keeps it when the pointer leaves; without one it goes.
            mouseMove(top, top.width - 5, top.height - 5);
            waitForRendering(b); // the release, were it due, is done before the next frame
            verify(b.selectable);
            compare(edit.selectedText, data.text);
            edit.deselect();
            tryCompare(b, "selectable", false);
            verify(shown.visible);
            tryVerify(() => findChild(b, "bubbleEdit") === null);
        }

        // A row entering never lies over the rows above it, even part-way.
        function test_enteringRowNeverCoversTheOneAbove() {
            const s = show([{ content: "Plan a picnic for six", isUser: true }], true);
            s.t.entryDuration = 1000;
            waitForRendering(s.t);
            s.model.append({ content: reply, isUser: false });
            s.t.waiting = false;
            tryVerify(() => s.t.itemAtIndex(1) !== null);
            const first = s.t.itemAtIndex(0);
            const row = s.t.itemAtIndex(1);
            const ys = [row.y];
            row.yChanged.connect(() => ys.push(row.y));
            waitForRest(s.t);
            const floor = first.y + first.height + s.t.spacing - 0.5;
            verify(ys.every(y => y >= floor), "stayed below the row above (" + floor + "): " + ys);
        }
    }
}
