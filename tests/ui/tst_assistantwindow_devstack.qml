import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The assistant window on its own against the devstack: the owner's knowledge and settings saves
// with their confirmations, the category choices, and a new window for each opening.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: userComponent

        DevstackUser {}
    }

    Component {
        id: hostComponent

        Item {
            id: host

            property var session
            property var backend
            property var assistant: null
            property string tab: "chat"
            readonly property Item window: loader.item

            anchors.fill: parent

            ModalLoader {
                id: loader

                when: host.assistant !== null
                sourceComponent: AssistantWindow {
                    assistant: host.assistant
                    session: host.session
                    backend: host.backend
                    initialTab: host.tab
                    onClose: host.assistant = null
                    onSaved: assistant => host.assistant = assistant
                }
            }
        }
    }

    TestCase {
        name: "AssistantWindowDevstack"
        when: windowShown

        function setup(fields) {
            const u = createTemporaryObject(userComponent, top);
            if (!u.available)
                skip("no devstack (VELMORA_DEVSTACK_ENV)");
            verify(u.signUpFresh("window"));
            const f = Object.assign({ name: "Research Analyst", status: "draft" }, fields);
            const id = u.createAssistant(f);
            verify(id.length > 0);
            const record = Object.assign({ id: id, owner_id: u.userId, purpose: null, category: null,
                                           role: null, personality: null, context: null }, f);
            const host = createTemporaryObject(hostComponent, top, { session: u.session, backend: u.backend });
            return { user: u, id: id, record: record, host: host };
        }

        function open(s, tab) {
            s.host.tab = tab;
            s.host.assistant = s.record;
            tryVerify(() => s.host.window !== null && s.host.window.shown);
            return s.host.window;
        }

        // The stored value between brackets, so that blanks at its ends show.
        function column(s, name) {
            return s.user.sql("select coalesce('[' || " + name + " || ']', '<null>') from public.assistants where id = :'id';",
                              { id: s.id });
        }

        function test_knowledgeSaveShowsSavedForTwoSeconds() {
            const s = setup({ context: "Old facts." });
            const win = open(s, "knowledge");
            const box = findChild(win, "knowledgeBox");
            compare(box.text, "Old facts.");
            verify(box.enabled);
            compare(findChild(win, "knowledgeIntro").text,
                    "Background facts and context Research Analyst reads before every reply \u2014 it can't browse the web mid-conversation.");
            box.area.text = "  New facts\n\nwith a gap  ";
            const row = findChild(win, "knowledgeSaveRow");
            const button = findChild(row, "saveButton");
            const confirm = findChild(row, "saveConfirm");
            mouseClick(button);
            tryCompare(confirm, "visible", true, 10000);
            compare(button.text, "Save");
            compare(column(s, "context"), "[  New facts\n\nwith a gap  ]");
            // Gone after its 2 s.
            tryCompare(confirm, "visible", false, 4000);
            // Emptied text is stored as none.
            box.area.text = "";
            mouseClick(button);
            tryCompare(confirm, "visible", true, 10000);
            compare(column(s, "context"), "<null>");
            compare(box.placeholderText, "Nothing added yet.");
        }

        function test_noCategoryRemovesTheTag() {
            const s = setup({ category: "Business", role: "Analyst" });
            const win = open(s, "settings");
            const tag = findChild(win, "assistantCategory");
            verify(tag.visible);
            compare(tag.text, "Business");
            const dropdown = findChild(win, "categoryChoice");
            compare(dropdown.value, "Business");
            compare(dropdown.options.length, 7);
            dropdown.change("");
            compare(dropdown.value, "");
            compare(dropdown.showsPlaceholder, false); // "No category" is a choice of its own
            findChild(win, "roleField").input.text = "";
            mouseClick(findChild(findChild(win, "settingsSaveRow"), "saveButton"));
            tryCompare(findChild(findChild(win, "settingsSaveRow"), "saveConfirm"), "visible", true, 10000);
            compare(column(s, "category"), "<null>");
            compare(column(s, "role"), "<null>");
            // The tag goes with the stored category: the opener passes the saved record back.
            tryCompare(tag, "visible", false);
            compare(win.controller.assistant.role, null);
        }

        function test_eachOpeningIsANewWindow() {
            const s = setup({});
            let win = open(s, "knowledge");
            findChild(win, "knowledgeBox").area.text = "typed, never saved";
            mouseClick(findChild(win, "tabSettings"));
            compare(win.controller.tab, "settings");
            // Switching tabs keeps what was typed.
            mouseClick(findChild(win, "tabKnowledge"));
            compare(findChild(win, "knowledgeBox").text, "typed, never saved");
            mouseClick(findChild(win, "modalClose"));
            tryVerify(() => s.host.window === null, 3000);
            win = open(s, "chat");
            compare(win.controller.tab, "chat");
            compare(findChild(win, "knowledgeBox").text, "");
            verify(findChild(win, "chatEmpty").visible);
        }

        function test_chatIsNeverStored() {
            const s = setup({ context: "The team ships on Thursdays." });
            let win = open(s, "chat");
            const empty = findChild(win, "chatEmpty");
            compare(empty.text, "Ask Research Analyst something \u2014 this conversation isn't saved once you close it.");
            const field = findChild(win, "composerField");
            compare(field.placeholderText, "Message Research Analyst...");
            mouseClick(field);
            keyClick(Qt.Key_H);
            keyClick(Qt.Key_I);
            keyClick(Qt.Key_Return);
            tryCompare(win.controller.messages, "count", 2, 20000);
            compare(empty.visible, false);
            verify(findChild(win, "transcript") !== null);
            compare(win.controller.sending, false);
            compare(s.user.sql("select count(*) from public.quorvane_chats where user_id = :'uid';", { uid: s.user.userId }), "0");
            // Closing drops the conversation: the next window starts empty.
            mouseClick(findChild(win, "modalClose"));
            tryVerify(() => s.host.window === null, 3000);
            win = open(s, "chat");
            compare(win.controller.messages.count, 0);
            verify(findChild(win, "chatEmpty").visible);
        }

        // The chat tab keeps 380 px while short, grows with the conversation up to the room the
        // window leaves (600 - 48 here), and from then on only the transcript scrolls.
        function test_chatTabGrowsWithConversationUpToWindow() {
            const s = setup({});
            const win = open(s, "chat");
            const card = findChild(win, "modalCard");
            const tab = findChild(win, "assistantChatTab");
            const composer = findChild(win, "modalChatComposer");
            const body = findChild(win, "modalBody");
            compare(tab.height, 380);
            const start = card.height;
            const field = findChild(win, "composerField");
            let sent = 0;
            function send(text) {
                tryCompare(field, "enabled", true, 20000);
                tab.composer.controller.draft = text;
                field.forceActiveFocus();
                keyClick(Qt.Key_Return);
                sent += 2;
                tryCompare(win.controller.messages, "count", sent, 20000);
            }
            // Each exchange adds to the conversation: past the 380 px minimum the tab follows
            // it, until the card reaches the room the window leaves.
            for (let i = 0; i < 6 && card.height < top.height - 48; ++i) {
                send("message " + i);
                const transcript = findChild(win, "transcript");
                tryVerify(() => Math.abs(tab.height - Math.max(380, Math.min(transcript.contentHeight + composer.height,
                                                                             win.bodyMaxHeight))) < 0.5, 5000);
                fuzzyCompare(card.height, start + tab.height - 380, 0.5);
            }
            tryCompare(card, "height", top.height - 48, 5000);
            const transcript = findChild(win, "transcript");
            // Capped: the body does not scroll, the transcript does, the composer stays in view.
            verify(!body.interactive);
            verify(transcript.contentHeight > transcript.height);
            compare(composer.y + composer.height, tab.height);
            tryVerify(() => transcript.atYEnd, 5000);
        }
    }
}
