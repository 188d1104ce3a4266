import QtQuick
import QtTest
import Velmora

Item {
    id: top

    width: 640
    height: 480

    Component {
        id: scene

        Item {
            id: s

            property alias first: first
            property alias second: second
            property alias cover: cover
            property var picks: []
            property int elsewhereClicks: 0

            anchors.fill: parent

            Dropdown {
                id: first

                x: 20
                y: 20
                width: 170
                value: "copy"
                options: [{ value: "research", label: "Research Analyst" },
                          { value: "copy", label: "Copy Editor" }]
                onChange: value => s.picks.push("first:" + value)
            }

            Dropdown {
                id: second

                x: 300
                y: 20
                width: 200
                options: [{ value: "business", label: "Business" },
                          { value: "marketing", label: "Marketing" }]
                onChange: value => s.picks.push("second:" + value)
            }

            // Declared later than the dropdowns and lying where their lists open.
            Rectangle {
                id: cover

                x: 0
                y: 60
                width: 640
                height: 120
                color: "gray"

                MouseArea {
                    anchors.fill: parent
                    onClicked: s.elsewhereClicks += 1
                }
            }
        }
    }

    TestCase {
        name: "Dropdown"
        when: windowShown

        function make() {
            return createTemporaryObject(scene, top);
        }

        function listOf(dropdown) {
            return findChild(dropdown, "dropdownList");
        }

        function triggerOf(dropdown) {
            return findChild(dropdown, "dropdownTrigger");
        }

        function entry(dropdown, index) {
            return listOf(dropdown).contentItem.itemAtIndex(index);
        }

        function open(dropdown) {
            mouseClick(triggerOf(dropdown));
            tryCompare(dropdown, "open", true);
        }

        function test_shownText_data() {
            return [
                { tag: "chosen value shows its label", value: "copy", placeholder: "", shown: "Copy Editor", dim: false },
                { tag: "unknown value shows the placeholder", value: "gone", placeholder: "Pick one", shown: "Pick one", dim: true },
                { tag: "unknown value without placeholder", value: "", placeholder: "", shown: "Select...", dim: true }
            ];
        }

        function test_shownText(data) {
            const s = make();
            s.first.value = data.value;
            s.first.placeholder = data.placeholder;
            compare(triggerOf(s.first).Accessible.name, data.shown);
            compare(s.first.showsPlaceholder, data.dim);
        }

        function test_opensBelowTriggerAsWideAsIt() {
            const s = make();
            verify(!s.first.open);
            open(s.first);
            const list = listOf(s.first);
            const pos = list.contentItem.mapToItem(top, 0, 0);
            compare(list.width, 170);
            compare(list.y, s.first.height + 6);
            compare(list.height, 2 * entry(s.first, 0).height + 14);
            verify(entry(s.first, 1).selected);
            verify(!entry(s.first, 0).selected);
            verify(entry(s.first, 1).Accessible.selected);
        }

        function test_pickCallsChangeAndCloses_data() {
            return [
                { tag: "another option", index: 0, expected: "first:research" },
                { tag: "the chosen option again", index: 1, expected: "first:copy" }
            ];
        }

        function test_pickCallsChangeAndCloses(data) {
            const s = make();
            open(s.first);
            mouseClick(entry(s.first, data.index));
            compare(s.picks, [data.expected]);
            tryCompare(s.first, "open", false);
            // The owner decides; the dropdown itself keeps its value.
            compare(s.first.value, "copy");
            compare(s.elsewhereClicks, 0);
        }

        function test_closing_data() {
            return [
                { tag: "press outside", how: "outside", open: false },
                { tag: "escape", how: "escape", open: false },
                { tag: "trigger again", how: "trigger", open: false },
                { tag: "press on the list's padding", how: "listPadding", open: true }
            ];
        }

        function test_closing(data) {
            const s = make();
            open(s.first);
            if (data.how === "outside") {
                // The press alone closes, before any release.
                mousePress(top, 600, 440);
                compare(s.first.open, false);
                mouseRelease(top, 600, 440);
            } else if (data.how === "escape") {
                keyClick(Qt.Key_Escape);
            } else if (data.how === "trigger") {
                mouseClick(triggerOf(s.first));
            } else {
                mouseClick(listOf(s.first).contentItem, 2, -4);
            }
            // Test input is delivered before the calls return: the outcome stands now.
            compare(s.first.open, data.open);
            compare(s.picks, []);
        }

        function test_pressOutsideGoesOnToWhatIsThere() {
            const s = make();
            open(s.first);
            // Outside the list, on the cover below it.
            mouseClick(s.cover, 500, 100);
            compare(s.first.open, false);
            compare(s.elsewhereClicks, 1);
        }

        function test_listLiesAboveLaterContent() {
            const s = make();
            open(s.first);
            const item = entry(s.first, 0);
            // The entry overlaps the cover; the click reaches the entry only.
            mouseClick(item);
            compare(s.picks, ["first:research"]);
            compare(s.elsewhereClicks, 0);
        }

        function test_secondTriggerClosesFirstOpensSecond() {
            const s = make();
            open(s.first);
            mouseClick(triggerOf(s.second));
            tryCompare(s.second, "open", true);
            compare(s.first.open, false);
        }

        function test_escapeWhileClosedChangesNothing() {
            const s = make();
            keyClick(Qt.Key_Escape);
            compare(s.first.open, false);
            open(s.first);
            keyClick(Qt.Key_Escape);
            compare(s.first.open, false);
            keyClick(Qt.Key_Escape);
            compare(s.first.open, false);
        }

        function test_longListScrollsWithin240() {
            const s = make();
            const many = [];
            for (let i = 0; i < 12; ++i)
                many.push({ value: "v" + i, label: "Option " + i });
            s.second.options = many;
            open(s.second);
            const list = listOf(s.second);
            compare(list.height, 240);
            verify(list.contentItem.contentHeight > list.contentItem.height);
            verify(list.contentItem.interactive);
        }

        function test_goingAwayWhileOpen() {
            const s = make();
            open(s.first);
            const before = top.children.length;
            s.destroy();
            tryVerify(() => top.children.length === before - 1);
            // The window is usable afterwards: nothing watches it any more.
            keyClick(Qt.Key_Escape);
            mouseClick(top, 10, 10);
        }
    }
}
