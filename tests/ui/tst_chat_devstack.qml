import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The chat through the real window, controllers, backend client and devstack: sign up, send,
// see the reply, reopen, delete; titles, a refused creation, quick switching.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: devstackComponent

        DevstackAuth {}
    }

    Component {
        id: rootComponent

        AppRoot {
            anchors.fill: parent
        }
    }

    TestCase {
        id: tc

        name: "ChatDevstack"
        when: windowShown

        function makeRoot(dev) {
            return createTemporaryObject(rootComponent, top,
                                         { backendClient: dev.backend });
        }

        // A new user, signed up through the form, in the workspace.
        function make() {
            const dev = createTemporaryObject(devstackComponent, top);
            if (!dev.available)
                skip("no devstack (VELMORA_DEVSTACK_ENV)");
            if (!dev.autoconfirm)
                skip("needs sign-up that signs in");
            const root = makeRoot(dev);
            tryVerify(() => findChild(root, "signInScreen") !== null, 10000);
            const screen = findChild(root, "signInScreen");
            mouseClick(findChild(screen, "modeSwitch"));
            const email = dev.uniqueEmail("chat");
            findChild(screen, "emailRow").text = email;
            findChild(screen, "passwordRow").text = "secret123";
            mouseClick(findChild(screen, "submitButton"));
            tryVerify(() => findChild(root, "workspace") !== null, 10000);
            const s = { dev: dev, root: root, email: email };
            tryVerify(() => workspace(s).chatsLoaded, 10000);
            return s;
        }

        function workspace(s) {
            return findChild(s.root, "workspace").controller;
        }

        function view(s) {
            return findChild(s.root, "chatView");
        }

        function history(s) {
            return findChild(s.root, "chatHistory");
        }

        // Types into the composer's field and presses Enter.
        function send(s, text) {
            const v = view(s);
            const field = findChild(v, "composerField");
            tryCompare(field, "enabled", true, 10000);
            v.composer.controller.draft = text;
            field.forceActiveFocus();
            keyClick(Qt.Key_Return);
        }

        function waitIdle(s) {
            tryCompare(view(s).controller, "sending", false, 20000);
            tryCompare(view(s).controller, "loading", false, 10000);
        }

        function rowInView(transcript, index) {
            const item = transcript.itemAtIndex(index);
            return item !== null && item.y >= transcript.contentY - 0.5
                && item.y + item.height <= transcript.contentY + transcript.height + 0.5;
        }

        function shownRows(s) {
            const model = view(s).controller.messages;
            const rows = [];
            const transcript = findChild(view(s), "transcript");
            for (let i = 0; i < model.count; ++i) {
                transcript.currentIndex = i;
                rows.push(transcript.currentItem.isUser ? "user" : "assistant");
            }
            return rows;
        }

        function test_sendReopenDelete() {
            const s = make();
            compare(findChild(s.root, "profileEmail").text, s.email);
            compare(findChild(s.root, "profileInitial").text, s.email.charAt(0).toUpperCase());
            verify(findChild(s.root, "chatHistoryEmpty").visible);
            verify(findChild(s.root, "chatWelcome") !== null);
            // Focus is in the composer from the start.
            tryVerify(() => findChild(view(s), "composerField").activeFocus);

            send(s, "Plan a <b>picnic</b> & bring snacks");
            // At once: chat at the top of Recent and current, while the reply is awaited.
            tryCompare(workspace(s).chats, "count", 1, 10000);
            const chatId = workspace(s).chats.idAt(0);
            compare(workspace(s).currentChatId, chatId);
            compare(workspace(s).chats.titleAt(0), "Plan a <b>picnic</b> & bring snacks");
            tryVerify(() => !findChild(s.root, "chatHistoryEmpty").visible);
            waitIdle(s);
            const transcript = findChild(view(s), "transcript");
            verify(transcript !== null);
            tryCompare(transcript, "count", 2, 10000);
            // Both rows fit: the user's own first message stays in view above the reply.
            tryVerify(() => rowInView(transcript, 0) && rowInView(transcript, 1), 5000);
            const messages = view(s).controller.messages;
            compare(shownRows(s), ["user", "assistant"]);
            transcript.currentIndex = 0;
            const bubble = findChild(transcript.currentItem, "bubbleText");
            compare(bubble.text, "Plan a <b>picnic</b> & bring snacks");
            compare(bubble.textFormat, TextEdit.PlainText);
            transcript.currentIndex = 1;
            const reply = findChild(transcript.currentItem, "bubbleText").text;
            verify(reply.length > 0);
            // Row marked current on the chat tab only.
            const row = history(s).itemAtIndex(0);
            verify(row.active);
            keyClick(Qt.Key_2, Qt.ControlModifier);
            compare(workspace(s).activeTab, WorkspaceController.Tasks);
            verify(!history(s).itemAtIndex(0).active);
            keyClick(Qt.Key_1, Qt.ControlModifier);
            compare(workspace(s).activeTab, WorkspaceController.Chat);

            // A restart: a new root on the stored session reads the list anew and reopens it.
            s.root.destroy();
            s.root = makeRoot(s.dev);
            tryVerify(() => findChild(s.root, "workspace") !== null, 10000);
            tryCompare(workspace(s).chats, "count", 1, 10000);
            compare(workspace(s).currentChatId, "");
            verify(findChild(s.root, "chatWelcome") !== null);
            tryVerify(() => history(s).itemAtIndex(0) !== null);
            mouseClick(history(s).itemAtIndex(0));
            compare(workspace(s).currentChatId, chatId);
            waitIdle(s);
            tryCompare(findChild(view(s), "transcript"), "count", 2, 10000);
            const again = findChild(view(s), "transcript");
            again.currentIndex = 1;
            compare(findChild(again.currentItem, "bubbleText").text, reply);

            // Delete: the bin shows under the pointer; the row goes without being selected.
            workspace(s).newChat();
            const deleteRow = history(s).itemAtIndex(0);
            mouseMove(deleteRow, 20, 10);
            const bin = findChild(deleteRow, "chatDelete");
            tryCompare(bin, "opacity", 1);
            compare(bin.Accessible.name, "Delete chat");
            mouseClick(bin);
            compare(workspace(s).currentChatId, "");
            tryCompare(workspace(s).chats, "count", 0, 10000);
            verify(findChild(s.root, "chatHistoryEmpty").visible);

            // Gone on the server too: a new workspace lists nothing.
            s.root.destroy();
            s.root = makeRoot(s.dev);
            tryVerify(() => findChild(s.root, "workspace") !== null, 10000);
            tryVerify(() => workspace(s).chatsLoaded, 10000);
            compare(workspace(s).chats.count, 0);
        }

        // The transcript at rest: no scroll under way, the typing row gone, every row in place.
        function atRest(transcript) {
            if (transcript.scrolling || transcript.moving || transcript.flicking)
                return false;
            const typing = findChild(transcript.footerItem, "typingRow");
            if (typing.opacity !== (transcript.waiting ? 1 : 0))
                return false;
            // The last row is always built at rest: the view ends at the bottom.
            if (transcript.count > 0 && transcript.itemAtIndex(transcript.count - 1) === null)
                return false;
            for (let i = 0; i < transcript.count; ++i) {
                const item = transcript.itemAtIndex(i);
                if (item !== null && item.opacity !== 1)
                    return false;
            }
            return true;
        }

        // Waits for the transcript to come to rest, at the same place for two checks in a row.
        function waitForRest(transcript) {
            let last = "";
            tryVerify(() => {
                if (!atRest(transcript)) {
                    last = "";
                    return false;
                }
                const place = transcript.contentY + "/" + transcript.contentHeight;
                const same = place === last;
                last = place;
                return same;
            }, 10000);
        }

        function test_firstSendRests_data() {
            return [
                { tag: "short", text: "Plan a picnic for six", tall: false },
                { tag: "taller than the view", text: Array(40).fill("a line of the plan").join("\n"),
                  tall: true },
            ];
        }

        // The first message of a new chat and its reply: at rest, both show from the top when
        // they fit, else the last row's bottom stands at the view's bottom.
        function test_firstSendRests(data) {
            const s = make();
            send(s, data.text);
            waitIdle(s);
            const transcript = findChild(view(s), "transcript");
            tryCompare(transcript, "count", 2, 10000);
            waitForRest(transcript);
            compare(transcript.contentHeight > transcript.height, data.tall);
            // The reply follows the user's row: neither lies over the other.
            const first = transcript.itemAtIndex(0);
            const reply = transcript.itemAtIndex(1);
            if (first !== null)
                fuzzyCompare(reply.y, first.y + first.height + transcript.spacing, 0.5);
            if (data.tall) {
                fuzzyCompare(transcript.contentY,
                             transcript.originY + transcript.contentHeight - transcript.height, 1);
                const last = transcript.itemAtIndex(1);
                verify(last !== null);
                fuzzyCompare(last.y + last.height,
                             transcript.contentY + transcript.height - transcript.bottomGap, 1);
            } else {
                fuzzyCompare(transcript.contentY, transcript.originY, 0.5);
                verify(rowInView(transcript, 0));
                verify(rowInView(transcript, 1));
            }
        }

        function test_titles_data() {
            const a46 = "a".repeat(46);
            return [
                { tag: "46", text: a46, title: a46 },
                { tag: "47", text: a46 + "b", title: a46 + "..." },
                { tag: "emoji at the cut", text: "a".repeat(45) + "\u{1F600}tail",
                  title: "a".repeat(45) + "\u{1F600}..." },
                { tag: "rtl", text: "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
                  title: "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD" },
            ];
        }

        function test_titles(data) {
            const s = make();
            send(s, data.text);
            tryCompare(workspace(s).chats, "count", 1, 10000);
            compare(workspace(s).chats.titleAt(0), data.title);
            waitIdle(s);
            const title = findChild(history(s).itemAtIndex(0), "chatTitle");
            compare(title.text, data.title);
            compare(title.textFormat, Text.PlainText);
        }

        function test_failedCreationThenRetry() {
            const s = make();
            // The database refuses a text with a NUL character: the creation fails.
            send(s, "broken\u0000title");
            waitIdle(s);
            compare(workspace(s).chats.count, 0);
            const transcript = findChild(view(s), "transcript");
            tryCompare(transcript, "count", 2);
            transcript.currentIndex = 1;
            compare(findChild(transcript.currentItem, "bubbleText").text,
                    "Couldn't start a new chat. Please try again.");
            compare(view(s).controller.sendTarget, "");

            send(s, "second try");
            tryCompare(workspace(s).chats, "count", 1, 10000);
            waitIdle(s);
            compare(workspace(s).chats.titleAt(0), "second try");
            const shown = findChild(view(s), "transcript");
            tryCompare(shown, "count", 2, 10000);
            shown.currentIndex = 0;
            // Only what was stored: the failed exchange is no longer shown.
            compare(findChild(shown.currentItem, "bubbleText").text, "second try");
        }

        function test_quickSwitchShowsTheLastChat() {
            const s = make();
            send(s, "first chat");
            tryCompare(workspace(s).chats, "count", 1, 10000);
            waitIdle(s);
            workspace(s).newChat();
            send(s, "second chat");
            tryCompare(workspace(s).chats, "count", 2, 10000);
            waitIdle(s);
            const first = workspace(s).chats.idAt(1);
            const second = workspace(s).chats.idAt(0);
            for (let i = 0; i < 5; ++i) {
                workspace(s).selectChat(first);
                workspace(s).selectChat(second);
            }
            workspace(s).selectChat(first);
            waitIdle(s);
            const transcript = findChild(view(s), "transcript");
            tryCompare(transcript, "count", 2, 10000);
            transcript.currentIndex = 0;
            compare(findChild(transcript.currentItem, "bubbleText").text, "first chat");
            compare(view(s).controller.messages.count, 2);
        }

        function test_sendGoesOnWhenTheViewGoes() {
            const s = make();
            send(s, "keep going");
            // Leave for the tasks tab at once: the chat view is destroyed.
            keyClick(Qt.Key_2, Qt.ControlModifier);
            compare(view(s), null);
            tryCompare(workspace(s).chats, "count", 1, 10000);
            tryCompare(workspace(s).chatSender, "sendsUnderWay", 0, 20000);
            keyClick(Qt.Key_1, Qt.ControlModifier);
            waitIdle(s);
            tryCompare(findChild(view(s), "transcript"), "count", 2, 10000);
        }
    
        function save(root, name) {
            verify(TestEnv.makeOutputDir());
            waitForRendering(root);
            grabImage(top).save(TestEnv.outputDir + "/" + name);
        }

        // Screenshots at 800 x 600 for a person to compare with the reference renderings.
        function test_screenshots() {
            const s = make();
            // The welcome's entry motion has ended.
            const block = findChild(s.root, "welcomeBlock");
            tryCompare(block, "opacity", 1, 3000);
            tryCompare(block, "shift", 0, 3000);
            save(s.root, "chat-welcome.png");
            const ghost = findChild(s.root, "activityGhost");
            ghost.frame = 2;
            tryVerify(() => findChild(ghost, "readingScene") !== null);
            const anim = findChild(ghost, "readingAnimation");
            tryCompare(anim, "running", false, 3000);
            save(s.root, "chat-welcome-reading.png");

            send(s, "Summarise Q1 revenue for the board in three bullet points.");
            waitIdle(s);
            tryCompare(findChild(view(s), "transcript"), "count", 2, 10000);
            // The image marker must show as a colour picture, not a missing-glyph box.
            send(s, "Use this chart\n\n\u{1F5BC}\u{FE0F} q1-revenue-chart.png");
            waitIdle(s);
            tryCompare(findChild(view(s), "transcript"), "count", 4, 10000);
            waitForRest(findChild(view(s), "transcript"));
            save(s.root, "chat-transcript.png");

            mouseClick(findChild(s.root, "profileButton"));
            tryCompare(findChild(s.root, "profilePopover"), "opacity", 1);
            tryCompare(findChild(s.root, "profileChevron"), "rotation", 180);
            save(s.root, "popover.png");
        }
    }
}
