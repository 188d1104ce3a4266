import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The settings window against the devstack: the demo users' plans read as they are, fresh users
// for deleting and editing, and the two windows' closing rules.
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
            property bool open: true
            property int closes: 0
            readonly property Item window: loader.item

            anchors.fill: parent

            ModalLoader {
                id: loader

                when: host.open
                sourceComponent: SettingsWindow {
                    session: host.session
                    backend: host.backend
                    onClose: {
                        host.closes += 1;
                        host.open = false;
                    }
                }
            }
        }
    }

    TestCase {
        name: "SettingsWindowDevstack"
        when: windowShown

        function user(tag) {
            const u = createTemporaryObject(userComponent, top);
            if (!u.available)
                skip("no devstack (VELMORA_DEVSTACK_ENV)");
            if (tag === "demo" || tag === "second")
                verify(u.signInAs(tag));
            else
                verify(u.signUpFresh(tag));
            return u;
        }

        function show(u) {
            const host = createTemporaryObject(hostComponent, top, { session: u.session, backend: u.backend });
            tryVerify(() => host.window !== null && host.window.shown);
            tryCompare(host.window.controller, "loading", false, 10000);
            return host;
        }

        function rows(win) {
            const list = findChild(win, "ownAssistantList");
            const found = [];
            for (let i = 0; i < list.children.length; ++i) {
                const c = list.children[i];
                if (c.objectName === "ownAssistantRow")
                    found.push(c);
            }
            found.sort((a, b) => a.y - b.y);
            return found;
        }

        function rowNamed(win, name) {
            return rows(win).find(r => r.name === name);
        }

        function test_plansOfTheDemoUsers_data() {
            return [
                { tag: "demo", who: "demo", label: "Pro", green: true,
                  billing: "Pro plan, billed monthly. Manage billing on velmora.com.",
                  names: ["Sketch", "Atlas"], statuses: ["draft", "published"] },
                { tag: "second", who: "second", label: "Free", green: false,
                  billing: "You're on the free plan. Manage billing on velmora.com.",
                  names: ["Ledger"], statuses: ["draft"] }
            ];
        }

        function test_plansOfTheDemoUsers(data) {
            const u = user(data.who);
            const host = show(u);
            const win = host.window;
            compare(win.title, "Settings");
            compare(findChild(win, "settingsError").visible, false);
            compare(findChild(win, "settingsEmail").text, u.email);
            compare(win.controller.planLabel, data.label);
            compare(findChild(win, "planPill").color, data.green ? Theme.greenTint : Theme.purpleTint);
            compare(findChild(win, "billingLine").text, data.billing);
            // Section headings sit in the 1.5 × 11.9 px line box of the reference (17.85 px).
            compare(findChild(win, "accountHeading").height, 18);
            compare(findChild(win, "assistantsHeading").height, 18);
            const listed = rows(win);
            compare(listed.map(r => r.name), data.names);
            compare(listed.map(r => r.status), data.statuses);
            compare(findChild(listed[0], "editAssistant").Accessible.name, "Edit " + data.names[0]);
            compare(findChild(listed[0], "deleteAssistant").Accessible.name, "Delete " + data.names[0]);
            const published = data.statuses.indexOf("published");
            if (published >= 0)
                compare(findChild(listed[published], "statusTag").color, Theme.greenTint);
        }

        function test_noProfileRowFailsTheWholeLoad() {
            const u = user("noprofile");
            verify(u.createAssistant({ name: "Hidden", status: "draft" }).length > 0);
            compare(u.sql("delete from public.profiles where id = :'uid';", { uid: u.userId }), "");
            const host = show(u);
            const win = host.window;
            compare(findChild(win, "settingsError").text, "Failed to load settings.");
            compare(win.controller.plan, "free");
            compare(findChild(win, "billingLine").text, "You're on the free plan. Manage billing on velmora.com.");
            verify(findChild(win, "noOwnAssistants").visible);
            compare(findChild(win, "noOwnAssistants").text,
                    "You haven't created any assistants yet. Publish one from velmora.com.");
        }

        function test_deleteAfterConfirming() {
            const u = user("deleter");
            const keep = u.createAssistant({ name: "Keeper", status: "draft" });
            const doomed = u.createAssistant({ name: "Doomed", status: "published" });
            const host = show(u);
            const win = host.window;
            compare(rows(win).length, 2);
            const dialog = win.confirmDialog;

            // Cancel: nothing changes.
            mouseClick(findChild(rowNamed(win, "Doomed"), "deleteAssistant"));
            tryCompare(dialog, "opened", true);
            compare(dialog.question, "Permanently delete \"Doomed\"? This can't be undone \u2014 it removes the assistant for everyone who installed it, not just you.");
            mouseClick(findChild(dialog.contentItem, "confirmCancel"));
            tryCompare(dialog, "visible", false);
            compare(rows(win).length, 2);

            // OK: the row goes at once, and the backend row with it.
            mouseClick(findChild(rowNamed(win, "Doomed"), "deleteAssistant"));
            tryCompare(dialog, "opened", true);
            mouseClick(findChild(dialog.contentItem, "confirmOk"));
            tryCompare(dialog, "visible", false);
            compare(rows(win).map(r => r.name), ["Keeper"]);
            tryVerify(() => u.sql("select count(*) from public.assistants where id = :'id';", { id: doomed }) === "0", 10000);
            compare(u.sql("select count(*) from public.assistants where id = :'id';", { id: keep }), "1");
            compare(findChild(win, "settingsError").visible, false);
            compare(host.closes, 0);
        }

        function test_editRenamesTheRowAndClosesAsGiven() {
            const u = user("editor");
            const id = u.createAssistant({ name: "Draft Bot", category: "Research", status: "draft" });
            const host = show(u);
            const win = host.window;
            mouseClick(findChild(rowNamed(win, "Draft Bot"), "editAssistant"));
            tryVerify(() => win.editLoader.item !== null && win.editLoader.item.shown);
            let editor = win.editLoader.item;
            compare(editor.controller.tab, "settings");
            // An unknown stored category shows as the dimmed placeholder.
            const category = findChild(editor, "categoryChoice");
            compare(category.showsPlaceholder, true);
            findChild(editor, "nameField").input.text = "Release Bot";
            mouseClick(findChild(findChild(editor, "settingsSaveRow"), "saveButton"));
            tryCompare(findChild(findChild(editor, "settingsSaveRow"), "saveConfirm"), "visible", true, 10000);
            compare(editor.title, "Release Bot");
            verify(rowNamed(win, "Release Bot"));
            // Saved without touching the dropdown: the stored category stays.
            compare(u.sql("select name || '/' || category from public.assistants where id = :'id';", { id: id }),
                    "Release Bot/Research");

            // Its close button closes only the assistant window.
            mouseClick(findChild(editor, "modalClose"));
            tryVerify(() => win.editLoader.item === null, 3000);
            verify(host.window.shown);
            compare(host.closes, 0);

            // A click on its backdrop closes both.
            mouseClick(findChild(rowNamed(win, "Release Bot"), "editAssistant"));
            tryVerify(() => win.editLoader.item !== null && win.editLoader.item.shown);
            editor = win.editLoader.item;
            const backdrop = editor.backdrop;
            mouseClick(backdrop, 10, 10);
            compare(host.closes, 1);
            tryVerify(() => host.window === null, 3000);
        }
    }
}
