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
        id: sceneComponent

        Rectangle {
            id: scene

            property var session
            property var backend
            property bool tasks: true
            property bool settingsOpen: false
            readonly property Item view: tasksLoader.item
            readonly property Item settingsWindow: settingsLoader.item

            anchors.fill: parent
            color: Theme.bg

            // Where the sidebar stands in the program.
            Rectangle {
                width: 260
                height: parent.height
                color: Theme.bgAlt

                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: Theme.border
                }
            }

            Loader {
                id: tasksLoader

                x: 260
                width: 540
                height: parent.height
                active: scene.tasks
                sourceComponent: TasksView {
                    session: scene.session
                    backend: scene.backend
                }
            }

            ModalLoader {
                id: settingsLoader

                when: scene.settingsOpen
                sourceComponent: SettingsWindow {
                    session: scene.session
                    backend: scene.backend
                    onClose: scene.settingsOpen = false
                }
            }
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
            dana = u;
            return u;
        }

        function scene(tasks) {
            const u = seed();
            const s = createTemporaryObject(sceneComponent, top, { session: u.session, backend: u.backend, tasks: tasks });
            if (tasks)
                tryCompare(s.view.controller, "loading", false, 10000);
            return s;
        }

        function save(name) {
            verify(TestEnv.makeOutputDir());
            wait(400); // entry motions at rest
            grabImage(top).save(TestEnv.outputDir + "/" + name);
        }

        function openWindow(s, tab) {
            s.view.openWindow(s.view.controller.workforce.get(0), tab);
            tryVerify(() => s.view.windowLoader.item !== null && s.view.windowLoader.item.shown);
            return s.view.windowLoader.item;
        }

        function test_tasks() {
            const s = scene(true);
            compare(s.view.controller.workforce.count, 2);
            compare(s.view.controller.tasks.count, 4);
            save("tasks.png");
            s.view.scroller.contentY = s.view.scroller.contentHeight - s.view.scroller.height;
            save("tasks-bottom.png");
        }

        function test_dropdownOpen() {
            const s = scene(true);
            s.view.controller.chosenAssistant = s.view.controller.workforce.get(1).id;
            mouseClick(findChild(s.view, "taskAssistantChoice"));
            tryCompare(findChild(s.view, "taskAssistantChoice"), "open", true);
            save("dropdown-open.png");
        }

        function test_assistantTabs() {
            const s = scene(true);
            let win = openWindow(s, "chat");
            const field = findChild(win, "composerField");
            mouseClick(field);
            findChild(win, "modalChatComposer").controller.draft = "What sources do you trust most for market sizing?";
            keyClick(Qt.Key_Return);
            tryCompare(win.controller.messages, "count", 2, 20000);
            save("assistant-chat.png");
            mouseClick(findChild(win, "tabKnowledge"));
            mouseClick(findChild(findChild(win, "knowledgeSaveRow"), "saveButton"));
            tryCompare(findChild(findChild(win, "knowledgeSaveRow"), "saveConfirm"), "visible", true, 10000);
            save("assistant-knowledge.png");
            mouseClick(findChild(win, "tabSettings"));
            save("assistant-settings.png");
        }

        function test_settings() {
            const s = scene(false);
            s.settingsOpen = true;
            tryVerify(() => s.settingsWindow !== null && !s.settingsWindow.controller.loading, 10000);
            save("settings.png");
        }
    }
}
