import QtQuick
import QtTest
import Velmora

Item {
    id: top

    width: 800
    height: 600

    Component {
        id: scene

        Item {
            id: s

            property bool lowerOpen: true
            property bool upperOpen: false
            property bool innerOpen: false
            property int closes: 0
            property int contentClicks: 0
            property string pick: "a"
            property alias lowerLoader: lowerLoader
            property Item upperLoader: null
            property Item innerLoader: null
            readonly property Item lower: lowerLoader.item
            readonly property Item upper: upperLoader ? upperLoader.item : null
            readonly property Item inner: innerLoader ? innerLoader.item : null
            property real bodyHeight: 100
            property color bodyColor: "transparent"

            anchors.fill: parent

            // Content under the window, as a sidebar or a view would be.
            MouseArea {
                anchors.fill: parent
                onClicked: s.contentClicks += 1
            }

            ModalLoader {
                id: lowerLoader

                when: s.lowerOpen
                sourceComponent: ModalFrame {
                    title: "Settings"
                    onClose: {
                        s.closes += 1;
                        s.lowerOpen = false;
                    }

                    Rectangle {
                        objectName: "bodyFill"
                        width: parent.width
                        height: s.bodyHeight
                        color: s.bodyColor

                        Dropdown {
                            objectName: "modalDropdown"
                            x: 20
                            y: 10
                            width: 200
                            value: s.pick
                            options: [{ value: "a", label: "A" }, { value: "b", label: "B" }]
                            onChange: value => s.pick = value
                        }

                        // A window opened from inside the card (not in the backdrop).
                        ModalLoader {
                            id: innerLoader

                            when: s.innerOpen
                            Component.onCompleted: s.innerLoader = innerLoader
                            sourceComponent: ModalFrame {
                                title: "Inner"
                                onClose: s.innerOpen = false
                            }
                        }
                    }

                    backdropContent: ModalLoader {
                        id: upperLoader

                        when: s.upperOpen
                        Component.onCompleted: s.upperLoader = upperLoader
                        sourceComponent: ModalFrame {
                            title: "Research Analyst"
                            onClose: s.upperOpen = false
                        }
                    }
                }
            }
        }
    }

    TestCase {
        name: "ModalFrame"
        when: windowShown

        function make(props) {
            const s = createTemporaryObject(scene, top, props || {});
            tryVerify(() => s.lower !== null && s.lower.shown);
            return s;
        }

        function clickBackdrop(frame) {
            // A corner of the window: backdrop, outside any card.
            mouseClick(frame.backdrop, 5, 5);
        }

        function test_opensWithMotionToRest() {
            const s = make();
            compare(s.lower.backdrop.opacity, 1);
            compare(s.lower.card.parent.opacity, 1);
            compare(s.lower.card.parent.scale, 1);
            compare(s.lower.card.width, 520);
        }

        function test_closeRequests_data() {
            return [
                { tag: "backdrop", where: "backdrop", closes: 1 },
                { tag: "close button", where: "button", closes: 1 },
                { tag: "inside the card", where: "card", closes: 0 },
                { tag: "escape", where: "escape", closes: 0 }
            ];
        }

        function test_closeRequests(data) {
            const s = make();
            if (data.where === "backdrop")
                clickBackdrop(s.lower);
            else if (data.where === "button")
                mouseClick(findChild(s.lower.card, "modalClose"));
            else if (data.where === "card")
                mouseClick(s.lower.card, s.lower.card.width - 40, s.lower.card.height - 10);
            else
                keyClick(Qt.Key_Escape);
            compare(s.closes, data.closes);
            // Nothing reaches the content under the window.
            compare(s.contentClicks, 0);
        }

        function test_enterOnTheFocusedCloseButton_data() {
            return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Enter", key: Qt.Key_Enter }];
        }

        function test_enterOnTheFocusedCloseButton(data) {
            const s = make();
            findChild(s.lower.card, "modalClose").forceActiveFocus(Qt.TabFocusReason);
            keyClick(data.key);
            compare(s.closes, 1);
        }

        function test_closeButtonIsNamed() {
            const s = make();
            compare(findChild(s.lower.card, "modalClose").Accessible.name, "Close");
        }

        function test_exitPlaysBeforeRemoval() {
            const s = make();
            const frame = s.lower;
            clickBackdrop(frame);
            compare(s.lowerOpen, false);
            // Still on screen, on its way out.
            verify(s.lowerLoader.leaving);
            verify(s.lowerLoader.item === frame);
            tryVerify(() => frame.backdrop.opacity < 1);
            tryVerify(() => s.lowerLoader.item === null);
            verify(!s.lowerLoader.leaving);
        }

        function test_reopenBuildsAfresh() {
            const s = make();
            const first = s.lower;
            s.lowerOpen = false;
            tryVerify(() => s.lower === null);
            s.lowerOpen = true;
            tryVerify(() => s.lower !== null && s.lower.shown);
            verify(s.lower !== first);
        }

        function test_escapeClosesOnlyTheDropdown() {
            const s = make();
            const dropdown = findChild(s.lower.card, "modalDropdown");
            mouseClick(findChild(dropdown, "dropdownTrigger"));
            tryCompare(dropdown, "open", true);
            keyClick(Qt.Key_Escape);
            compare(dropdown.open, false);
            keyClick(Qt.Key_Escape);
            compare(s.closes, 0);
            verify(s.lower.shown);
        }

        function test_dropdownListLiesAboveTheCard() {
            const s = make({ bodyHeight: 40 });
            const dropdown = findChild(s.lower.card, "modalDropdown");
            mouseClick(findChild(dropdown, "dropdownTrigger"));
            tryCompare(dropdown, "open", true);
            const list = findChild(dropdown, "dropdownList");
            // The second entry hangs below the short card; it still takes the click.
            const entry = list.contentItem.itemAtIndex(1);
            mouseClick(entry);
            compare(s.pick, "b");
            compare(s.closes, 0);
        }

        function test_nestedBackdropClosesBoth() {
            const s = make();
            s.upperOpen = true;
            tryVerify(() => s.upper !== null && s.upper.shown);
            clickBackdrop(s.upper);
            compare(s.upperOpen, false);
            compare(s.lowerOpen, false);
        }

        function test_nestedCloseButtonClosesOnlyUpper() {
            const s = make();
            s.upperOpen = true;
            tryVerify(() => s.upper !== null && s.upper.shown);
            mouseClick(findChild(s.upper.card, "modalClose"));
            compare(s.upperOpen, false);
            compare(s.lowerOpen, true);
            tryVerify(() => s.upper === null);
            verify(s.lower.shown);
        }

        function test_frameInsideACardStopsThere() {
            const s = make();
            s.innerOpen = true;
            tryVerify(() => s.inner !== null && s.inner.shown);
            clickBackdrop(s.inner);
            compare(s.innerOpen, false);
            compare(s.lowerOpen, true);
            compare(s.closes, 0);
        }

        // Content that reaches the card's edge stays inside its rounded corners and its border.
        function test_cardClipsToItsRoundedShape() {
            const s = make({ bodyHeight: 2000, bodyColor: "#ff0000" });
            const card = s.lower.card;
            const at = card.mapToItem(null, 0, 0);
            const w = card.width;
            const h = card.height;
            const red = p => p.r > 0.9 && p.g < 0.1 && p.b < 0.1;
            let shot = null;
            // The layer draws after the first frames: wait until the content shows at all.
            tryVerify(() => {
                shot = grabImage(top.parent);
                return red(shot.pixel(at.x + w / 2, at.y + h - 10));
            }, 5000, "the body's fill shows inside the card");
            const outside = [[1, h - 2], [w - 2, h - 2], [3, h - 4], [w - 4, h - 4], [6, h - 2]];
            for (const [x, y] of outside) {
                const p = shot.pixel(at.x + x, at.y + y);
                verify(!red(p), "corner pixel " + x + "," + y + " is " + p);
            }
            // The border line stays visible below the content.
            verify(!red(shot.pixel(at.x + w / 2, at.y + h - 1)));
            // Just inside the curve the content shows.
            verify(red(shot.pixel(at.x + 12, at.y + h - 12)));
            verify(red(shot.pixel(at.x + w - 13, at.y + h - 12)));
            // Drawings with layers of their own show inside the card too: the close cross.
            const close = findChild(card, "modalClose");
            const mid = close.mapToItem(null, close.width / 2, close.height / 2);
            verify(!Qt.colorEqual(shot.pixel(mid.x, mid.y), Theme.surface), "no cross drawn");
            // Scrolled, the content goes on showing through the shape.
            const body = findChild(card, "modalBody");
            body.contentY = 300;
            tryVerify(() => red(grabImage(top.parent).pixel(at.x + w / 2, at.y + h - 10)));
        }

        // A card that grows after it was first drawn keeps its content inside it: the software
        // renderer once drew the content's new strips at the window's origin instead.
        function test_grownCardKeepsItsContentInside() {
            const s = make({ bodyHeight: 100, bodyColor: "#ff0000" });
            const card = s.lower.card;
            const red = p => p.r > 0.9 && p.g < 0.1 && p.b < 0.1;
            const insideShows = () => {
                const at = card.mapToItem(null, 0, 0);
                return red(grabImage(top.parent).pixel(at.x + card.width / 2, at.y + card.height - 10));
            };
            tryVerify(insideShows, 5000, "the body's fill shows inside the card");
            const before = card.height;
            s.bodyHeight = 300;
            tryVerify(() => card.height > before);
            tryVerify(insideShows, 5000, "the grown body's fill shows inside the card");
            const at = card.mapToItem(null, 0, 0);
            verify(at.x > 20);
            const shot = grabImage(top.parent);
            // Left of the card, where content drawn at the window's origin would land.
            for (const y of [at.y - 20, card.height / 2, card.height - 10]) {
                const p = shot.pixel(10, y);
                verify(!red(p), "pixel 10," + y + " beside the card is " + p);
            }
        }

        function test_cardFitsTheWindow() {
            const s = make({ bodyHeight: 2000 });
            const card = s.lower.card;
            compare(card.height, top.height - 48);
            const body = findChild(card, "modalBody");
            verify(body.interactive);
            // Header stays, only the body scrolls.
            body.contentY = 500;
            compare(findChild(card, "modalClose").mapToItem(card, 0, 0).y, 21);
            top.width = 400;
            tryCompare(card, "width", 352);
            top.width = 800;
            tryCompare(card, "width", 520);
        }
    }
}
