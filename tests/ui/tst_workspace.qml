import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The signed-in workspace and its sidebar on a scripted backend client (every read is empty, every
// deletion succeeds, nothing else is scripted): elements, texts, states and the popover and
// settings window.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: backendComponent

        ScriptedBackend {}
    }

    Component {
        id: rootComponent

        AppRoot {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "Workspace"
        when: windowShown

        // Signed in from the start: the store holds this user's session.
        function make(email) {
            const auth = createTemporaryObject(backendComponent, top,
                                               { storedEmail: email || "dana@example.com" });
            const root = createTemporaryObject(rootComponent, top, { backendClient: auth.backend });
            tryVerify(() => findChild(root, "workspace") !== null);
            const workspace = findChild(root, "workspace");
            tryVerify(() => workspace.controller.chatsLoaded);
            return { auth: auth, root: root, workspace: workspace, ctl: workspace.controller };
        }

        function part(s, name) {
            return findChild(s.root, name);
        }

        function test_elementsAndTexts() {
            const s = make();
            compare(part(s, "sidebar").width, 260);
            compare(part(s, "newChatButton").text, "New chat");
            compare(part(s, "navChat").text, "Chat");
            compare(part(s, "navTasks").text, "Tasks");
            compare(part(s, "navProjects").text, "Projects");
            compare(part(s, "navArtifacts").text, "Artifacts");
            verify(part(s, "navChat").active);
            verify(!part(s, "navProjects").enabled);
            compare(part(s, "navProjects").opacity, Theme.sidebarDisabledOpacity);
            verify(findChild(part(s, "navProjects"), "soonTag").visible);
            verify(!findChild(part(s, "navChat"), "soonTag").visible);
            compare(part(s, "recentLabel").text, "Recent");
            compare(part(s, "recentLabel").font.capitalization, Font.AllUppercase);
            verify(part(s, "chatHistoryEmpty").visible);
            compare(part(s, "chatHistoryEmpty").text, "No conversations yet.");
            compare(part(s, "profileInitial").text, "D");
            compare(part(s, "profileEmail").text, "dana@example.com");
            compare(part(s, "welcomeHeading").text, "What can I help with?");
            compare(part(s, "welcomeText").text,
                    "Ask anything, or head to Tasks to hand off longer work to one of your assistants.");
            compare(findChild(part(s, "composer"), "composerPlaceholder").text, "Message Velmora...");
            // Shown while the field is empty, focused or not.
            tryVerify(() => findChild(part(s, "composer"), "composerField").activeFocus);
            verify(findChild(part(s, "composer"), "composerPlaceholder").visible);
            compare(part(s, "attachButton").Accessible.name, "Add image");
            compare(part(s, "refineButton").Accessible.name, "Refine prompt");
            compare(part(s, "sendButton").Accessible.name, "Send");
            verify(!part(s, "sendButton").enabled);
            verify(!part(s, "refineButton").enabled);
            verify(part(s, "attachButton").enabled);
        }

        function test_initial_data() {
            return [
                { tag: "lower case", email: "zoe@example.com", initial: "Z" },
                { tag: "none", email: "", initial: "?" },
            ];
        }

        function test_initial(data) {
            const s = make(data.email.length > 0 ? data.email : "someone@example.com");
            if (data.email.length === 0) {
                // A user without an address; a new session keeps the workspace.
                s.auth.signInElsewhere("");
                tryCompare(s.auth, "finishedElsewhere", 1);
            }
            compare(part(s, "profileInitial").text, data.initial);
            compare(part(s, "profileEmail").text, data.email);
        }

        function test_disabledItemsIgnoreClicksAndShowTip() {
            const s = make();
            s.ctl.changeTab(WorkspaceController.Tasks);
            mouseClick(part(s, "navProjects"));
            compare(s.ctl.activeTab, WorkspaceController.Tasks);
            mouseMove(part(s, "navArtifacts"), 30, 10);
            const tip = findChild(part(s, "navArtifacts"), "soonTip");
            tryCompare(tip, "visible", true, 3000);
            compare(tip.text, "Coming soon");
            // Shown after its delay, in the window's top layer, below the item and inside the window.
            tryCompare(tip, "shown", true, 3000);
            const nav = part(s, "navArtifacts");
            const bubble = tip.bubble;
            compare(bubble.parent, nav.Window.contentItem);
            const below = nav.mapToItem(bubble.parent, 10, nav.height + 4);
            compare(bubble.x, Math.round(below.x));
            compare(bubble.y, Math.round(below.y));
            // Gone as the pointer leaves.
            mouseMove(part(s, "shellMain"), 200, 100);
            tryCompare(tip, "shown", false, 3000);
        }

        // Recent gets its scroll bar when its rows first overflow it, and it scrolls the list.
        function test_historyScrollBarComesWithOverflow() {
            const s = make();
            const list = part(s, "chatHistory");
            compare(findChild(list, "scrollHandle"), null);
            // 34 px a row: 30 rows overflow any list that fits in the window.
            for (let n = 0; n < 30; ++n)
                s.ctl.chatCreated("c" + n, "Chat " + n);
            tryVerify(() => list.contentHeight > list.height);
            tryVerify(() => findChild(list, "scrollHandle") !== null);
            const bar = list.scrollBar;
            tryCompare(bar, "visible", true);
            compare(bar.parent, list);
            compare(bar.x, list.width - bar.width);
            const handle = findChild(bar, "scrollHandle");
            mouseDrag(handle, handle.width / 2, 2, 0, bar.height);
            tryVerify(() => list.contentY > list.originY, 2000, "contentY " + list.contentY);
        }

        // A row draws its bin from the first time its delete button shows, by hover or by focus.
        function test_deleteBinComesWhenShown() {
            const s = make();
            s.ctl.chatCreated("c1", "First");
            s.ctl.chatCreated("c2", "Second");
            tryVerify(() => historyRow(s, "c1") !== null && historyRow(s, "c2") !== null);
            const hovered = historyRow(s, "c1");
            const focused = historyRow(s, "c2");
            compare(findChild(hovered, "chatDeleteIcon"), null);
            compare(findChild(focused, "chatDeleteIcon"), null);
            tryCompare(hovered, "x", 0, 2000);
            mouseMove(hovered, 31, 11);
            tryCompare(findChild(hovered, "chatDelete"), "opacity", 1, 2000);
            verify(findChild(hovered, "chatDeleteIcon").visible);
            findChild(focused, "chatDelete").forceActiveFocus();
            tryCompare(findChild(focused, "chatDelete"), "opacity", 1, 2000);
            verify(findChild(focused, "chatDeleteIcon").visible);
            // It stays once made.
            mouseMove(part(s, "shellMain"), 200, 100);
            tryCompare(findChild(hovered, "chatDelete"), "opacity", 0, 2000);
            verify(findChild(hovered, "chatDeleteIcon") !== null);
        }

        // A tooltip's box lies in the window's top layer, yet goes when its item goes.
        function test_tipBoxGoesWithTheWorkspace() {
            const s = make();
            const layer = part(s, "navArtifacts").Window.contentItem;
            mouseMove(part(s, "navArtifacts"), 30, 10);
            tryCompare(findChild(part(s, "navArtifacts"), "soonTip"), "shown", true, 3000);
            verify(findChild(layer, "toolTipBubble") !== null);
            s.ctl.signOut();
            tryVerify(() => part(s, "workspace") === null);
            tryVerify(() => findChild(layer, "toolTipBubble") === null, 2000);
        }

        // The refine button names itself in a tooltip above it, and only while it can be used.
        function test_refineTip() {
            const s = make();
            const wand = findChild(part(s, "composer"), "refineButton");
            const tip = findChild(wand, "refineTip");
            mouseMove(wand, 10, 10);
            wait(700);
            compare(tip.shown, false);
            findChild(part(s, "composer"), "composerField").forceActiveFocus();
            keyClick(Qt.Key_A);
            tryCompare(wand, "enabled", true);
            mouseMove(wand, 12, 12);
            tryCompare(tip, "shown", true, 3000);
            compare(tip.text, "Refine prompt");
            verify(tip.bubble.y + tip.bubble.height <= wand.mapToItem(tip.bubble.parent, 0, 0).y,
                   "above the button");
        }

        function test_tabsAndShortcuts() {
            const s = make();
            const chatView = part(s, "chatView");
            verify(chatView !== null);
            mouseClick(part(s, "navTasks"));
            compare(s.ctl.activeTab, WorkspaceController.Tasks);
            tryVerify(() => part(s, "chatView") === null);
            verify(part(s, "navTasks").active);
            keyClick(Qt.Key_1, Qt.ControlModifier);
            compare(s.ctl.activeTab, WorkspaceController.Chat);
            verify(part(s, "chatView") !== chatView);
            keyClick(Qt.Key_2, Qt.ControlModifier);
            compare(s.ctl.activeTab, WorkspaceController.Tasks);
            keyClick(Qt.Key_N, Qt.ControlModifier);
            compare(s.ctl.activeTab, WorkspaceController.Chat);
        }

        function test_rowsTitlesAndDelete() {
            const s = make();
            s.ctl.chatCreated("c-1", "Line one\nline  two");
            s.ctl.chatCreated("c-2", "<b>bold</b> &amp; \u05E9\u05DC\u05D5\u05DD \u{1F600}");
            const list = part(s, "chatHistory");
            tryCompare(list, "count", 2);
            verify(!part(s, "chatHistoryEmpty").visible);
            tryVerify(() => list.itemAtIndex(1) !== null);
            const first = list.itemAtIndex(0);
            const second = list.itemAtIndex(1);
            compare(findChild(first, "chatTitle").text, "<b>bold</b> &amp; \u05E9\u05DC\u05D5\u05DD \u{1F600}");
            compare(findChild(first, "chatTitle").textFormat, Text.PlainText);
            compare(findChild(second, "chatTitle").text, "Line one line two");
            verify(first.active); // the new chat is current
            // The bin is hidden until the row is under the pointer.
            compare(findChild(second, "chatDelete").opacity, 0);
            mouseClick(second, 30, 10);
            compare(s.ctl.currentChatId, "c-1");
            // Deleting another chat leaves the current one.
            mouseMove(list.itemAtIndex(0), 30, 10);
            tryCompare(findChild(list.itemAtIndex(0), "chatDelete"), "opacity", 1);
            mouseClick(findChild(list.itemAtIndex(0), "chatDelete"));
            tryCompare(s.ctl.chats, "count", 1);
            compare(s.auth.sent("DELETE quorvane_chats"), 1); // the row went once it was answered
            compare(s.ctl.currentChatId, "c-1");
            // The last one: the note returns at once.
            // Once the leaving row has gone and the other has glided into its place.
            tryVerify(() => Array.from(list.contentItem.children).filter(c => c.objectName === "chatHistoryItem").length === 1);
            tryCompare(list.itemAtIndex(0), "y", 0);
            mouseMove(list.itemAtIndex(0), 31, 11);
            mouseClick(findChild(list.itemAtIndex(0), "chatDelete"));
            tryCompare(s.ctl.chats, "count", 0);
            verify(part(s, "chatHistoryEmpty").visible);
            compare(s.ctl.currentChatId, "");
        }

        function test_popoverAndSettings() {
            const s = make();
            // Made on its first opening.
            compare(part(s, "profilePopover"), null);
            mouseClick(part(s, "profileButton"));
            const popover = part(s, "profilePopover");
            verify(popover);
            tryCompare(popover, "opacity", 1);
            compare(findChild(popover, "popoverEmail").text, "dana@example.com");
            tryCompare(part(s, "profileChevron"), "rotation", 180);
            // Clicks elsewhere and Escape leave it open.
            mouseClick(part(s, "shellMain"), 200, 100);
            keyClick(Qt.Key_Escape);
            // Both were handled when the calls return; a close would have cleared the flag.
            compare(part(s, "sidebar").popoverOpen, true);
            verify(popover.visible);
            // The profile button closes it.
            mouseClick(part(s, "profileButton"));
            tryCompare(popover, "visible", false);
            mouseClick(part(s, "profileButton"));
            tryCompare(popover, "opacity", 1);
            // "Settings" opens the window and closes the popover.
            mouseClick(findChild(popover, "popoverSettings"));
            tryCompare(popover, "visible", false);
            tryVerify(() => part(s, "settingsWindow") !== null);
            const win = part(s, "settingsWindow");
            compare(win.title, "Settings");
            tryCompare(win, "shown", true);
            mouseClick(findChild(win, "modalClose"));
            tryVerify(() => part(s, "settingsWindow") === null, 3000);
        }

        function test_signOut() {
            const s = make();
            mouseClick(part(s, "profileButton"));
            tryCompare(part(s, "profilePopover"), "opacity", 1);
            mouseClick(findChild(part(s, "profilePopover"), "popoverSignOut"));
            tryVerify(() => part(s, "workspace") === null);
            compare(s.auth.sent("POST logout"), 1);
            verify(part(s, "signInScreen") !== null);
        }

        function test_composerSendsWhenTheChatCannotBeMade() {
            const s = make();
            const view = part(s, "chatView");
            const field = findChild(view, "composerField");
            tryVerify(() => field.activeFocus);
            keyClick(Qt.Key_Return); // empty: nothing
            compare(view.controller.messages.count, 0);
            keyClick(Qt.Key_H);
            keyClick(Qt.Key_I);
            compare(view.composer.controller.draft, "hi");
            verify(!findChild(view, "composerPlaceholder").visible);
            verify(part(s, "sendButton").enabled);
            keyClick(Qt.Key_Return);
            compare(view.composer.controller.draft, "");
            // The server refuses the new chat; once its answer is handled, nothing is under way.
            tryVerify(() => s.auth.sent("POST quorvane_chats") === 1);
            tryCompare(s.ctl.chatSender, "sendsUnderWay", 0);
            compare(view.controller.messages.count, 2);
            compare(view.controller.sending, false);
        }

        // Keeps every value `prop` of `item` takes from now on.
        function record(item, prop) {
            const values = [item[prop]];
            item[prop + "Changed"].connect(() => values.push(item[prop]));
            return values;
        }

        function passesBetween(values, low, high) {
            return values.some(v => v > low + 0.05 * (high - low) && v < high - 0.05 * (high - low));
        }

        function historyRow(s, chatId) {
            const list = part(s, "chatHistory");
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i);
                if (row && row.chatId === chatId)
                    return row;
            }
            return null;
        }

        // A new row comes in from the left, the rows below glide down, and a deleted row leaves
        // to the left while the rest glide up.
        function test_historyRowsEnterGlideAndLeave() {
            const s = make();
            s.ctl.chatCreated("c1", "First");
            tryVerify(() => historyRow(s, "c1") !== null);
            const first = historyRow(s, "c1");
            let xs = record(first, "x");
            let opacities = record(first, "opacity");
            tryCompare(first, "opacity", 1, 2000);
            tryCompare(first, "x", 0, 2000);
            verify(passesBetween(opacities, 0, 1), "faded in through " + opacities);
            verify(xs.some(x => x < -0.5 && x >= -8), "came from the left: " + xs);
            // Recording starts once the row exists, so a loaded machine may miss the first step.
            verify(Math.min(...xs) >= -8, "never beyond 8 px: " + xs);
            const ys = record(first, "y");
            s.ctl.chatCreated("c2", "Second");
            tryVerify(() => historyRow(s, "c2") !== null);
            const second = historyRow(s, "c2");
            const rowStep = first.height + part(s, "chatHistory").spacing;
            tryCompare(first, "y", rowStep, 2000);
            verify(passesBetween(ys, 0, rowStep), "glided down through " + ys);
            tryCompare(second, "opacity", 1, 2000);
            // Leaving: the deleted row fades out to the left, the one below glides up.
            xs = record(second, "x");
            opacities = record(second, "opacity");
            const ysUp = record(first, "y");
            s.ctl.deleteChat("c2");
            tryCompare(first, "y", 0, 2000);
            verify(passesBetween(ysUp, 0, rowStep), "glided up through " + ysUp);
            verify(passesBetween(opacities, 0, 1), "faded out through " + opacities);
            verify(xs.some(x => x < -0.5), "left to the left: " + xs);
            tryVerify(() => historyRow(s, "c2") === null, 2000);
        }

        // The popover rises 6 px into place from 98 % while it fades in, and goes the same way back.
        function test_popoverMotion() {
            const s = make();
            const button = part(s, "profileButton");
            // The first opening makes it, closed, and opens it: it moves like any other.
            mouseClick(button);
            const popover = part(s, "profilePopover");
            let opacities = record(popover, "opacity");
            let scales = record(popover, "scale");
            tryCompare(popover, "opacity", 1, 2000);
            compare(popover.scale, 1);
            verify(passesBetween(opacities, 0, 1), "faded in through " + opacities);
            verify(passesBetween(scales, 0.98, 1), "grew through " + scales);
            compare(Math.min(...scales), 0.98);
            opacities = record(popover, "opacity");
            mouseClick(button);
            verify(popover.visible);
            tryCompare(popover, "visible", false, 2000);
            verify(passesBetween(opacities, 0, 1), "faded out through " + opacities);
            // Opened again, the same menu moves in again.
            opacities = record(popover, "opacity");
            mouseClick(button);
            tryCompare(popover, "opacity", 1, 2000);
            verify(passesBetween(opacities, 0, 1), "faded in again through " + opacities);
            compare(part(s, "profilePopover"), popover);
        }
    }
}
