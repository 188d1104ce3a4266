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
            id: holderLoader

            // Rows given before `active` are there when the transcript is made.
            property var messages: null

            width: 540
            height: 518
            active: false
            sourceComponent: Transcript {
                messages: holderLoader.messages
            }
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

        // About 200 KB: many lines, or a single line of words.
        function bigText(oneLine) {
            let big = "";
            for (let i = 0; big.length < 200 * 1024; ++i)
                big += oneLine ? "A long reply line with words that wrap across the bubble. "
                               : "Paragraph " + i + ": the quick brown fox jumps over the lazy dog.\n"
                                 + (i % 40 === 0 ? "\n" : "");
            return big;
        }

        // The rows of the message at row `from`: the pieces of one bubble, placed one under the
        // other with nothing between them, the lines keeping their pitch across each joint, the
        // mark and the gap only at the top, and no border or corner drawn where pieces join.
        function checkPieces(t, from) {
            let to = from;
            for (; to < t.count; ++to) {
                t.positionViewAtIndex(to, ListView.Beginning);
                const row = t.itemAtIndex(to);
                verify(row !== null, "row " + to + " built");
                compare(row.firstPiece, to === from);
                if (row.lastPiece)
                    break;
            }
            verify(to < t.count, "the message ends");
            verify(to - from >= 40, "pieces " + (to - from + 1));
            for (let i = from; i < to; ++i) {
                // The joint 100 px below the top of the view.
                t.positionViewAtIndex(i + 1, ListView.Beginning);
                t.contentY -= 100;
                const a = t.itemAtIndex(i);
                const b = t.itemAtIndex(i + 1);
                verify(a !== null && b !== null, "rows " + i + " and " + (i + 1) + " built");
                const bubbleA = findChild(a, "bubbleText").parent;
                const bubbleB = findChild(b, "bubbleText").parent;
                fuzzyCompare(b.y, a.y + a.height, 0.5, "row " + (i + 1) + " right under row " + i);
                compare(b.gap, 0);
                compare(findChild(b, "rowMark").visible, false);
                compare(bubbleA.x, bubbleB.x);
                compare(bubbleA.width, bubbleA.maxWidth);
                compare(bubbleB.width, bubbleA.width);
                const textA = findChild(a, "bubbleText");
                const textB = findChild(b, "bubbleText");
                verify(textA.lineCount > 0);
                const yA = textA.mapToItem(t.contentItem, 0, 0).y;
                const yB = textB.mapToItem(t.contentItem, 0, 0).y;
                fuzzyCompare(yB - yA, textA.lineCount * bubbleA.lineHeight, 0.5,
                             "line pitch across the joint after row " + i);
                // One fill across the joint, in the padding at the right where no text goes.
                waitForRendering(t);
                const image = grabImage(t);
                const x = Math.round(bubbleA.mapToItem(t, bubbleA.width - 3, 0).x);
                const joint = Math.round(b.mapToItem(t, 0, 0).y);
                const fill = String(a.isUser ? Theme.purple : Theme.surface);
                for (const y of [joint - 2, joint - 1, joint, joint + 1]) {
                    if (y >= 0 && y < t.height)
                        compare(String(image.pixel(x, y)), fill, "fill at the joint after row " + i + ", y " + y);
                }
            }
            t.positionViewAtIndex(from, ListView.Beginning);
            const first = t.itemAtIndex(from);
            compare(first.gap, from > 0 ? t.messageGap : 0);
            compare(findChild(first, "rowMark").visible, !first.isUser);
            return to;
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

        // A chat opened with a very long message among its rows rests with its last row at the
        // bottom, as any chat does.
        function test_chatOpenedWithLongMessageRestsAtTheEnd_data() {
            const big = bigText(false);
            return [
                { tag: "long reply, then a short one", rows: [
                    { content: "Please write a very long answer.", isUser: true },
                    { content: big, isUser: false },
                    { content: "Thanks!", isUser: true }], waiting: false },
                { tag: "long reply last", rows: [
                    { content: "Please write a very long answer.", isUser: true },
                    { content: big, isUser: false }], waiting: false },
                { tag: "long user message, reply awaited", rows: [
                    { content: bigText(true), isUser: true }], waiting: true },
            ];
        }

        function test_chatOpenedWithLongMessageRestsAtTheEnd(data) {
            const model = createTemporaryObject(modelComponent, top);
            for (const r of data.rows)
                model.append(r);
            // As the chat view does: the rows are there when the transcript is made.
            const holder = createTemporaryObject(holderComponent, top);
            holder.messages = model;
            holder.active = true;
            const t = holder.item;
            t.waiting = data.waiting;
            verify(t.count > data.rows.length + 40, "rows " + t.count);
            waitForRest(t);
            checkAtRest(t);
            const last = t.itemAtIndex(t.count - 1);
            verify(last.lastPiece);
            compare(findChild(last, "bubbleText").text, data.rows.length === 3 ? "Thanks!" : last.content);
        }

        // A long chat at rest stops asking for frames: no row of it keeps moving, seen or not. A
        // last change after the rest (the scroll bar calming down) may take a frame or two; then
        // a third of a second must pass without any, within a bound.
        function test_longChatComesToAStill() {
            const model = createTemporaryObject(modelComponent, top);
            for (let i = 0; i < 3000; ++i)
                model.append({ content: i % 7 === 0 ? lines(1 + i % 5) : "message " + i, isUser: i % 2 === 0 });
            const holder = createTemporaryObject(holderComponent, top);
            holder.messages = model;
            holder.active = true;
            const t = holder.item;
            waitForRest(t);
            checkAtRest(t);
            let frames = 0;
            const count = () => ++frames;
            const window = t.Window.window;
            window.frameSwapped.connect(count);
            let quiet = false;
            for (let tries = 0; tries < 20 && !quiet; ++tries) {
                const before = frames;
                wait(333);
                quiet = frames === before;
            }
            window.frameSwapped.disconnect(count);
            verify(quiet, frames + " frames and still moving");
        }

        // The scroll bar stays along the right edge whatever the scroll position (it is not part
        // of the scrolling content), its handle follows the position, and dragging it scrolls.
        function test_scrollBarStaysAtTheEdge() {
            const model = createTemporaryObject(modelComponent, top);
            for (let i = 0; i < 200; ++i)
                model.append({ content: "message " + i, isUser: i % 2 === 0 });
            const holder = createTemporaryObject(holderComponent, top);
            holder.messages = model;
            holder.active = true;
            const t = holder.item;
            waitForRest(t);
            const bar = t.scrollBar;
            verify(bar.visible);
            const handle = findChild(bar, "scrollHandle");
            const atEnd = bar.mapToItem(top, 0, 0);
            compare(atEnd.x, t.mapToItem(top, t.width - bar.width, 0).x);
            compare(atEnd.y, t.mapToItem(top, 0, 0).y);
            compare(bar.height, t.height);
            verify(handle.y + handle.height > bar.height - 3, "handle at the bottom: " + handle.y);

            t.contentY = t.originY;
            const atTop = bar.mapToItem(top, 0, 0);
            compare(atTop.x, atEnd.x);
            compare(atTop.y, atEnd.y);
            tryVerify(() => Math.abs(handle.y - 1) < 0.5, 1000, "handle at the top: " + handle.y);

            // Taken by its middle and dragged half the track down: the view follows.
            const grabY = handle.y + handle.height / 2;
            mousePress(bar, 3, grabY);
            mouseMove(bar, 3, grabY + (bar.height - handle.height) / 2);
            mouseRelease(bar, 3, grabY + (bar.height - handle.height) / 2);
            const room = t.contentHeight - t.height;
            fuzzyCompare((t.contentY - t.originY) / room, 0.5, 0.05);
        }

        // A reply of 200 KB arriving while the transcript is shown comes to rest at its end, its
        // pieces joined as one bubble.
        function test_longReplyArrivesWhileShown_data() {
            return [
                { tag: "lines", oneLine: false },
                { tag: "one line of words", oneLine: true },
            ];
        }

        function test_longReplyArrivesWhileShown(data) {
            const s = show([{ content: "Plan a picnic for six", isUser: true }], true);
            waitForRendering(s.t);
            const big = bigText(data.oneLine);
            s.model.append({ content: big, isUser: false });
            s.t.waiting = false;
            waitForRest(s.t);
            checkAtRest(s.t);
            const to = checkPieces(s.t, 1);
            compare(to, s.t.count - 1);
            // The rows show the whole reply: each row's text, and the break at each joint.
            let shown = "";
            for (let i = 1; i < s.t.count; ++i) {
                s.t.positionViewAtIndex(i, ListView.Beginning);
                const row = s.t.itemAtIndex(i);
                shown += findChild(row, "bubbleText").text;
                if (i + 1 < s.t.count && big[shown.length] === "\n")
                    shown += "\n";
            }
            compare(shown, big);
        }

        // Shown as plain text; under a resting pointer it becomes selectable, and copies the
        // content unchanged; it stays so while something is selected.
        function test_bubbleTextCanBeSelected_data() {
            return [
                { tag: "markup", text: "<b>bold</b> &amp; <img src=x>", user: true },
                { tag: "spaces and lines", text: "one\n\n   two   spaces\nthree", user: false },
                { tag: "long", text: "word ".repeat(1200), user: false },
                // A piece of a long message, without the paddings at its ends.
                { tag: "middle piece", text: "a line of a long reply\n".repeat(30), user: false,
                  first: false, last: false },
                { tag: "last piece", text: "the end of a long message", user: true, first: false },
            ];
        }

        function test_bubbleTextCanBeSelected(data) {
            const b = createTemporaryObject(bubbleComponent, top, {
                text: data.text, user: data.user, first: data.first ?? true, last: data.last ?? true,
                fullWidth: data.first === false
            });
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

        // Rows scrolled away under a resting pointer, their text made selectable, go with
        // nothing left behind that would run on them once they are gone.
        function test_rowsScrolledAwayUnderThePointer() {
            const s = show([{ content: "Plan a picnic for six", isUser: true },
                            { content: bigText(false), isUser: false }], false);
            waitForRest(s.t);
            for (let i = 0; i < 30; ++i) {
                mouseMove(s.t, 300, 250);
                tryVerify(() => findChild(s.t, "bubbleEdit") !== null);
                mouseWheel(s.t, 300, 250, 0, 240);
                waitForRendering(s.t);
            }
            verify(s.t.contentY < s.t.originY + s.t.contentHeight - s.t.height - 2000);
            // Still running: the view goes back to its end.
            s.model.append({ content: "Thanks!", isUser: true });
            waitForRest(s.t);
            checkAtRest(s.t);
        }

        // A change that comes just before the view goes (a chat closed as its reply lands)
        // leaves nothing behind that would run on the dead view.
        function test_viewGoneRightAfterAChange_data() {
            return [{ tag: "row added", waiting: false }, { tag: "typing row", waiting: true }];
        }

        function test_viewGoneRightAfterAChange(data) {
            for (let i = 0; i < 20; ++i) {
                const s = show([{ content: "Plan a picnic for six", isUser: true }], false);
                waitForRendering(s.t);
                if (data.waiting)
                    s.t.waiting = true;
                else
                    s.model.append({ content: reply, isUser: false });
                s.holder.active = false;
                wait(0);
                waitForRendering(s.holder);
                verify(s.holder.item === null);
            }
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
