import QtQuick
import QtTest
import Velmora

// The motions of the transcript and the activity ghost, watched while they run: each is caught
// part-way and then at its end, so a motion that is missing, instant or wrong fails.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: modelComponent

        ListModel {
            ListElement { content: "first"; isUser: true }
            ListElement { content: "second"; isUser: false }
            ListElement { content: "third"; isUser: true }
        }
    }

    Component {
        id: transcriptComponent

        Transcript {
            width: 540
            height: 500
        }
    }

    Component {
        id: ghostComponent

        ActivityGhost {}
    }

    TestCase {
        name: "Motion"
        when: windowShown

        function transcriptWith(model, props) {
            return createTemporaryObject(transcriptComponent, top, Object.assign({ messages: model }, props || {}));
        }

        // Watches `prop` of `item` and keeps every value it takes.
        function record(item, prop) {
            const values = [item[prop]];
            item[prop + "Changed"].connect(() => values.push(item[prop]));
            return values;
        }

        function test_rowsPresentWhenShownStandAtOnce() {
            const model = createTemporaryObject(modelComponent, top);
            const t = transcriptWith(model);
            tryVerify(() => t.itemAtIndex(2) !== null);
            const rows = [0, 1, 2].map(i => t.itemAtIndex(i));
            const opacities = rows.map(r => record(r, "opacity"));
            waitForRendering(t);
            for (let i = 0; i < rows.length; ++i) {
                compare(rows[i].opacity, 1, "row " + i);
                compare(opacities[i].length, 1, "row " + i + " never changed its opacity");
            }
        }

        function test_rowAddedLaterRisesIntoPlace() {
            const model = createTemporaryObject(modelComponent, top);
            // Slowed down, so that a loaded machine still shows it part-way.
            const t = transcriptWith(model, { entryDuration: 1000 });
            tryVerify(() => t.itemAtIndex(2) !== null);
            waitForRendering(t);
            model.append({ content: "new one", isUser: false });
            tryVerify(() => t.itemAtIndex(3) !== null);
            const row = t.itemAtIndex(3);
            const opacities = record(row, "opacity");
            const ys = record(row, "y");
            tryCompare(row, "opacity", 1, 3000);
            const finalY = row.y;
            // Faded in, rising from at most `rise` below its place.
            verify(opacities.some(o => o > 0.05 && o < 0.95), "opacity passed through " + opacities);
            verify(ys.some(y => y > finalY + 0.5), "rose from below: " + ys);
            verify(Math.max(...ys) <= finalY + t.rise + 0.01, "from at most " + t.rise + " below: " + ys);
            // The earlier rows stood still.
            compare(t.itemAtIndex(0).opacity, 1);
        }

        function test_typingRowFadesInAndOut() {
            const model = createTemporaryObject(modelComponent, top);
            // Slowed down, so that a loaded machine still shows it part-way.
            const t = transcriptWith(model, { fadeDuration: 1000 });
            tryVerify(() => findChild(t, "typingRow") !== null);
            const typing = findChild(t, "typingRow");
            waitForRendering(t);
            compare(typing.opacity, 0);
            verify(!typing.visible);
            let seen = record(typing, "opacity");
            t.waiting = true;
            tryCompare(typing, "opacity", 1, 3000);
            verify(seen.some(o => o > 0.05 && o < 0.95), "faded in through " + seen);
            seen = record(typing, "opacity");
            t.waiting = false;
            // Still shown while it fades out, keeping its room.
            verify(typing.visible);
            tryCompare(typing, "opacity", 0, 3000);
            verify(seen.some(o => o > 0.05 && o < 0.95), "faded out through " + seen);
            verify(!typing.visible);
        }

        function test_typingRowStandsAtOnceWhenShownWaiting() {
            const model = createTemporaryObject(modelComponent, top);
            const t = transcriptWith(model, { waiting: true });
            tryVerify(() => findChild(t, "typingRow") !== null);
            compare(findChild(t, "typingRow").opacity, 1);
        }

        // A frame change shrinks and fades the picture out, swaps it while unseen, and brings
        // the next one back.
        function test_frameChangeShrinksAndFades() {
            const ghost = createTemporaryObject(ghostComponent, top);
            const cycle = findChild(ghost, "ghostCycle");
            const holder = findChild(ghost, "ghostFrame");
            tryCompare(cycle, "running", true);
            compare(cycle.interval, 3600);
            let atSwap = null;
            ghost.frameChanged.connect(() => atSwap = { opacity: holder.opacity, scale: holder.scale });
            const opacities = record(holder, "opacity");
            const scales = record(holder, "scale");
            const before = ghost.frame;
            cycle.triggered();
            tryVerify(() => atSwap !== null, 3000);
            compare(ghost.frame, (before + 1) % 5);
            compare(atSwap.opacity, 0);
            fuzzyCompare(atSwap.scale, 0.92, 0.001);
            tryCompare(holder, "opacity", 1, 3000);
            tryCompare(holder, "scale", 1, 3000);
            verify(opacities.some(o => o > 0.05 && o < 0.95), "faded through " + opacities);
            verify(scales.some(s => s > 0.925 && s < 0.995), "shrank through " + scales);
            verify(Math.min(...scales) >= 0.92 - 0.001);
        }

        function test_bobsOnImageFramesOnly() {
            const ghost = createTemporaryObject(ghostComponent, top);
            const bobbing = findChild(ghost, "ghostBob");
            const bob = findChild(ghost, "ghostFrame").parent.transform[0];
            compare(ghost.frame, 0);
            tryCompare(bobbing, "running", true);
            // Up to 6 px and back.
            tryVerify(() => bob.y < -3, 3000);
            verify(bob.y >= -6);
            // The reading scene holds still: the bob stops and settles back in place.
            ghost.frame = 2;
            compare(bobbing.running, false);
            tryCompare(bob, "y", 0, 2000);
            compare(bobbing.running, false);
            ghost.frame = 3;
            tryCompare(bobbing, "running", true);
            tryVerify(() => bob.y < -3, 3000);
        }
    }
}
