import QtQuick
import QtTest
import Velmora
import VelmoraTest

// Screenshots of the workforce screens at 800 x 600 with the content of the look references
// (../shared/look/content.json), written to the build folder for a person to compare.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: userComponent

        DevstackUser {}
    }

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
        name: "WorkforceLook"
        when: windowShown

        property var dana: null

        function seed() {
            if (dana)
                return dana;
            const owner = createTemporaryObject(userComponent, top);
            if (!owner.available)
                skip("no devstack (VELMORA_DEVSTACK_ENV)");
            verify(owner.signUpFresh("copy-owner"));
            const copyEditor = owner.createAssistant({
                name: "Copy Editor", category: "Marketing", status: "published",
                purpose: "Tightens drafts, fixes tone and grammar, keeps the brand voice." });
            verify(copyEditor.length > 0);

            const u = userComponent.createObject(top);
            verify(u.signUpOrIn("dana@example.com", "look-reference-password"));
            // What an earlier run against the same devstack left goes first.
            compare(u.sql("delete from public.tasks where user_id = :'uid'; "
                          + "delete from public.workforce_items where user_id = :'uid'; "
                          + "delete from public.assistants where owner_id = :'uid'; "
                          + "delete from public.quorvane_chats where user_id = :'uid';",
                          { uid: u.userId }), "");
            compare(u.sql("update public.profiles set plan = 'pro', billing_cycle = 'yearly' where id = :'uid';",
                          { uid: u.userId }), "");
            verify(u.createAssistant({ name: "Travel Planner", status: "draft" }).length > 0);
            const analyst = u.createAssistant({
                name: "Research Analyst", category: "Business", status: "published",
                purpose: "Digs into markets, competitors and reports, and sums up what matters.",
                role: "Senior market researcher", personality: "Curious, precise and plain-spoken",
                context: "Company: Northwind Studio, a 40-person design agency in Lisbon.\nClients: mostly SaaS and fintech start-ups in Europe.\nPrefer sources from the last two years; always give figures in EUR.\nCompetitors to watch: Brightlane, Okapi Works, Studio Verde." });
            verify(analyst.length > 0);
            verify(u.addToWorkforce(analyst));
            verify(u.addToWorkforce(copyEditor));
            // Oldest first, so that the list reads newest first.
            u.insertTask(analyst, "Summarise the EU AI Act for our product team", "done",
                         "Two-page brief saved to the shared drive; the key dates are in section 3.");
            u.insertTask(copyEditor, "Draft a LinkedIn post announcing the spring webinar", "pending", "");
            u.insertTask(copyEditor, "Proofread the April newsletter", "done",
                         "Fixed 12 typos and 3 broken links.\nShortened the intro from 140 to 90 words.\nSuggested subject line: \u201cApril: what\u2019s new at the studio\u201d");
            u.insertTask(analyst, "Compare pricing of the top five CRM tools for small teams", "in_progress", "");
            // The chats of the sidebar's Recent list, newest last.
            const chats = u.sql("insert into public.quorvane_chats (user_id, title, created_at) values "
                                + "(:'uid', 'Rewrite onboarding emails for the enterprise trial users', now() - interval '3 hours'), "
                                + "(:'uid', 'Blog outline: spring product launch', now() - interval '2 hours'), "
                                + "(:'uid', 'Q1 revenue summary for the board', now() - interval '1 hour');",
                                { uid: u.userId });
            verify(chats !== "ERROR", chats);
            dana = u;
            return u;
        }

        // The program's own window content, signed in through the form as the look's user, on the
        // tasks tab or the chat tab.
        function scene(tasks) {
            seed();
            const dev = createTemporaryObject(devstackComponent, top);
            const root = createTemporaryObject(rootComponent, top,
                                               { backendClient: dev.backend });
            tryVerify(() => findChild(root, "signInScreen") !== null, 10000);
            const screen = findChild(root, "signInScreen");
            findChild(screen, "emailRow").text = "dana@example.com";
            findChild(screen, "passwordRow").text = "look-reference-password";
            mouseClick(findChild(screen, "submitButton"));
            tryVerify(() => findChild(root, "workspace") !== null, 10000);
            const workspace = findChild(root, "workspace");
            tryVerify(() => workspace.controller.chatsLoaded, 10000);
            // The pointer leaves the window's content so that nothing shows its hover look.
            mouseMove(top, top.width - 1, 0);
            const s = {
                root: root,
                workspace: workspace,
                sidebar: findChild(root, "sidebar"),
                get view() { return findChild(root, "tasksView"); },
                get settingsWindow() { return findChild(root, "settingsLoader").item; }
            };
            if (tasks) {
                workspace.controller.changeTab(WorkspaceController.Tasks);
                tryVerify(() => s.view !== null);
                tryCompare(s.view.controller, "loading", false, 10000);
                const strip = findChild(s.view, "assistantStrip");
                tryVerify(() => strip.rowHeights.length === Math.ceil(s.view.controller.workforce.count / strip.columns),
                          5000, "strip measured");
            }
            return s;
        }

        function polishPending(item) {
            if (isPolishScheduled(item))
                return true;
            for (let i = 0; i < item.children.length; ++i) {
                if (polishPending(item.children[i]))
                    return true;
            }
            return false;
        }

        function rowsAtRest(list) {
            if (!list)
                return true;
            if (list.add.running || (list.displaced && list.displaced.running)
                    || (list.remove && list.remove.running))
                return false;
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i);
                if (row && (row.opacity !== 1 || row.x !== 0))
                    return false;
            }
            return true;
        }

        // The rows have entered, the typing row has gone and the list has scrolled to its end.
        function transcriptAtRest(t) {
            if (!t || !t.visible)
                return true;
            const typing = findChild(t, "typingRow");
            if (t.add.running || (typing && typing.opacity !== 0))
                return false;
            for (let i = 0; i < t.count; ++i) {
                const row = t.itemAtIndex(i);
                if (row && row.opacity !== 1)
                    return false;
            }
            return Math.abs(t.contentY - Math.max(t.originY, t.originY + t.contentHeight - t.height)) < 0.5;
        }

        // Every entry motion on screen has reached its end: the chat rows of the sidebar, the
        // strip and the task rows, and any window.
        function atRest(s) {
            if (!rowsAtRest(findChild(s.sidebar, "chatHistory")))
                return false;
            const view = s.view;
            if (view) {
                const strip = findChild(view, "assistantStrip");
                if (strip.visible && (strip.opacity !== 1 || strip.transform[0].y !== 0))
                    return false;
                if (!rowsAtRest(findChild(view, "taskList")))
                    return false;
                const win = view.windowLoader.item;
                if (win && !(win.shown && transcriptAtRest(findChild(win, "transcript"))))
                    return false;
            }
            return !s.settingsWindow || s.settingsWindow.shown;
        }

        function save(s, name) {
            verify(TestEnv.makeOutputDir());
            tryVerify(() => atRest(s), 5000, "motions at rest for " + name);
            grabImage(top).save(TestEnv.outputDir + "/" + name);
        }

        function openWindow(s, tab) {
            s.view.openWindow(s.view.controller.workforce.get(0), tab);
            tryVerify(() => s.view.windowLoader.item !== null && s.view.windowLoader.item.shown, 10000);
            return s.view.windowLoader.item;
        }

        function test_tasks() {
            const s = scene(true);
            compare(s.view.controller.workforce.count, 2);
            compare(s.view.controller.tasks.count, 4);
            compare(s.workspace.controller.chats.count, 3);
            save(s, "tasks.png");
            s.view.scroller.contentY = s.view.scroller.contentHeight - s.view.scroller.height;
            save(s, "tasks-bottom.png");
        }

        function test_dropdownOpen() {
            const s = scene(true);
            s.view.controller.chosenAssistant = s.view.controller.workforce.get(1).id;
            const choice = findChild(s.view, "taskAssistantChoice");
            const trigger = findChild(choice, "dropdownTrigger");
            // Pressed once the layout has settled: a relayout between press and release would move
            // the trigger away from the release.
            tryVerify(() => !polishPending(top.Window.contentItem), 5000, "layout settled");
            mouseClick(trigger);
            tryCompare(choice, "open", true);
            mouseMove(top, top.width - 1, 0);
            tryCompare(findChild(choice, "dropdownChevron"), "rotation", 180);
            tryVerify(() => Qt.colorEqual(trigger.background.color, Theme.surface), 5000, "trigger without hover");
            save(s, "dropdown-open.png");
        }

        function test_assistantTabs() {
            const s = scene(true);
            let win = openWindow(s, "chat");
            const field = findChild(win, "composerField");
            field.forceActiveFocus();
            findChild(win, "modalChatComposer").controller.draft = "What sources do you trust most for market sizing?";
            keyClick(Qt.Key_Return);
            tryCompare(win.controller.messages, "count", 2, 20000);
            tryCompare(win.controller, "sending", false, 20000);
            save(s, "assistant-chat.png");
            win.controller.tab = "knowledge";
            win.controller.saveKnowledge();
            tryCompare(findChild(findChild(win, "knowledgeSaveRow"), "saveConfirm"), "visible", true, 10000);
            save(s, "assistant-knowledge.png");
            win.controller.tab = "settings";
            tryVerify(() => findChild(win, "assistantSettingsTab").visible);
            save(s, "assistant-settings.png");
        }

        function test_settings() {
            const s = scene(false);
            s.sidebar.settingsOpen = true;
            tryVerify(() => s.settingsWindow !== null && !s.settingsWindow.controller.loading, 10000);
            save(s, "settings.png");
        }
    }
}
