import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The tasks view against the devstack of the CTest fixture (its task worker runs without pause):
// the demo data read as the second user, and fresh users for everything that writes.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: userComponent

        DevstackUser {}
    }

    Component {
        id: viewComponent

        TasksView {
            x: 260
            width: 540
            height: 600
        }
    }

    SignalSpy {
        id: loads

        signalName: "loadFinished"
    }

    SignalSpy {
        id: glides

        signalName: "runningChanged"
    }

    TestCase {
        name: "TasksViewDevstack"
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
            const view = createTemporaryObject(viewComponent, top, { session: u.session, backend: u.backend });
            tryCompare(view.controller, "loading", false, 10000);
            // The rows are built and the strip has measured its chips.
            tryVerify(() => taskItems(view).length === view.controller.tasks.count, 5000, "rows built");
            const strip = findChild(view, "assistantStrip");
            tryVerify(() => strip.rowHeights.length === Math.ceil(view.controller.workforce.count / strip.columns),
                      5000, "strip measured");
            return view;
        }

        function chips(view) {
            const list = [];
            const strip = findChild(view, "assistantStrip");
            for (let i = 0; i < strip.children.length; ++i) {
                const c = strip.children[i];
                if (c.objectName === "assistantChip")
                    list.push(c);
            }
            list.sort((a, b) => a.y - b.y || a.x - b.x);
            return list;
        }

        function chipNamed(view, name) {
            return chips(view).find(c => c.name === name);
        }

        function taskItems(view) {
            const list = findChild(view, "taskList");
            if (!list)
                return [];
            const items = [];
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i);
                if (item)
                    items.push(item);
            }
            items.sort((a, b) => a.y - b.y);
            return items;
        }

        // Scrolls the view that holds `item` so that all of it is in sight, as a user would.
        function reveal(item) {
            let scroller = item.parent;
            while (scroller && scroller.objectName !== "tasksScroller")
                scroller = scroller.parent;
            if (!scroller)
                return;
            const box = item.mapToItem(scroller.contentItem, 0, 0);
            if (box.y < scroller.contentY)
                scroller.contentY = box.y;
            else if (box.y + item.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(box.y + item.height - scroller.height,
                                             scroller.contentHeight - scroller.height);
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

        // Clicks a button where a user can see it, once the layout has settled, and checks that it
        // took the click. A relayout between press and release (pending on a loaded machine) would
        // move the button away from the release, and a button below the fold would miss it.
        function click(button, x, y) {
            reveal(button);
            tryVerify(() => !polishPending(top.Window.contentItem), 5000, "layout settled");
            let taken = 0;
            const take = () => ++taken;
            button.clicked.connect(take);
            if (x === undefined)
                mouseClick(button);
            else
                mouseClick(button, x, y);
            button.clicked.disconnect(take);
            compare(taken, 1, "clicks taken by " + button.objectName);
        }

        function window(view) {
            return view.windowLoader.item;
        }

        function tabVisible(win, name) {
            return findChild(win, name).visible;
        }

        // A user with a workforce of an own assistant and a published one of the demo data.
        function freshWorkforce(tag) {
            const u = user(tag);
            const own = u.createAssistant({ name: "Planner " + tag, purpose: "", category: "Productivity",
                                            context: "Ships on Thursdays.", status: "draft" });
            verify(own.length > 0);
            verify(u.addToWorkforce(own));
            // Nova, published by the demo studio.
            verify(u.addToWorkforce("a0000000-0000-4000-8000-000000000001"));
            return { user: u, own: own };
        }

        function test_secondUserSeesWorkforceTasksAndTabs() {
            const u = user("second");
            const view = show(u);
            compare(findChild(view, "tasksError").visible, false);
            const all = chips(view);
            compare(all.length, 2);
            const ledger = chipNamed(view, "Ledger");
            const nova = chipNamed(view, "Nova");
            verify(ledger && nova);
            compare(findChild(nova, "chipSettings").Accessible.name, "Nova settings");
            // Two equal columns at the default width.
            compare(all[0].width, all[1].width);
            compare(all[0].y, all[1].y);
            compare(all[0].width, (540 - 56 - 10) / 2);
            // The first assistant is chosen in the form.
            const choice = findChild(view, "taskAssistantChoice");
            compare(choice.value, view.controller.workforce.get(0).id);
            // The second user's task, done, with its output and its assistant's name.
            const items = taskItems(view);
            compare(items.length, 1);
            compare(items[0].assistantName, "Ledger");
            compare(findChild(items[0], "statusPill").color, Theme.greenTint);
            compare(findChild(items[0], "taskOutputText").text,
                    "Bills due this month:\n- Rent, on the 1st\n- Electricity, on the 12th");

            // Owner: the gear opens the settings tab and all three tabs show.
            click(findChild(ledger, "chipSettings"));
            tryVerify(() => window(view) !== null && window(view).shown, 10000);
            let win = window(view);
            compare(win.controller.tab, "settings");
            verify(tabVisible(win, "tabSettings"));
            verify(findChild(win, "assistantSettingsTab").visible);
            click(findChild(win, "modalClose"));
            tryVerify(() => window(view) === null, 10000);

            // Not the owner: knowledge, two tabs, read only.
            click(findChild(nova, "chipSettings"));
            tryVerify(() => window(view) !== null && window(view).shown, 10000);
            win = window(view);
            compare(win.controller.tab, "knowledge");
            verify(tabVisible(win, "tabChat"));
            verify(tabVisible(win, "tabKnowledge"));
            verify(!tabVisible(win, "tabSettings"));
            compare(findChild(win, "knowledgeBox").enabled, false);
            verify(findChild(win, "knowledgeBox").text.startsWith("Always cite"));
            compare(findChild(win, "knowledgeSaveRow").visible, false);
            compare(findChild(win, "knowledgeNotOwner").text, "Only Nova's creator can edit this.");
            click(findChild(win, "modalClose"));
            tryVerify(() => window(view) === null, 10000);

            // The chip body opens the chat tab.
            click(nova, 20, nova.height - 12);
            tryVerify(() => window(view) !== null && window(view).shown, 10000);
            win = window(view);
            compare(win.controller.tab, "chat");
            compare(win.title, "Nova");
            compare(findChild(win, "chatEmpty").text,
                    "Ask Nova something \u2014 this conversation isn't saved once you close it.");
        }

        function test_submittedTaskReachesDone() {
            const s = freshWorkforce("submit");
            const view = show(s.user);
            verify(findChild(view, "noTasks").visible);
            const field = findChild(view, "taskField");
            mouseClick(field);
            view.controller.draft = "  Plan the sprint review  ";
            compare(field.text, "  Plan the sprint review  ");
            keyClick(Qt.Key_Return);
            tryVerify(() => taskItems(view).length === 1, 10000);
            compare(field.text, "");
            compare(view.controller.draft, "");
            let item = taskItems(view)[0];
            compare(item.title, "Plan the sprint review");
            compare(item.assistantName, chips(view)[0].name);
            // The worker moves it on; each Refresh reads it again.
            const refresh = findChild(view, "refresh");
            loads.clear();
            loads.target = view.controller;
            // The worker is done within seconds; every Refresh ends in one more finished load.
            for (let i = 0; i < 40; ++i) {
                const before = loads.count;
                click(refresh);
                tryVerify(() => loads.count > before, 10000, "the load of Refresh " + i + " ended");
                const items = taskItems(view);
                if (items.length === 1 && items[0].status === "done")
                    break;
            }
            item = taskItems(view)[0];
            compare(item.statusText, "done");
            verify(findChild(item, "taskOutput").visible);
            verify(findChild(item, "taskOutputText").text.length > 0);
        }

        function test_emptyFieldIsRefusedWithNotice() {
            const s = freshWorkforce("required");
            const view = show(s.user);
            click(findChild(view, "taskSubmit"));
            const hint = findChild(view, "taskFieldHint");
            tryCompare(hint, "visible", true);
            compare(hint.text, "Please fill out this field.");
            verify(findChild(view, "taskField").activeFocus);
            // Blanks only: no notice, nothing sent.
            view.controller.draft = "   ";
            compare(hint.text, "");
            click(findChild(view, "taskSubmit"));
            compare(view.controller.submitting, false);
            compare(s.user.sql("select count(*) from public.tasks where user_id = :'uid';",
                               { uid: s.user.userId }), "0");
        }

        function test_renameShowsAtOnceEverywhere() {
            const s = freshWorkforce("rename");
            s.user.insertTask(s.own, "Write the agenda", "pending", "");
            const view = show(s.user);
            const oldName = "Planner rename";
            verify(chipNamed(view, oldName));
            click(findChild(chipNamed(view, oldName), "chipSettings"));
            tryVerify(() => window(view) !== null && window(view).shown, 10000);
            const win = window(view);
            const name = findChild(win, "nameField");
            name.input.text = "  Sprint Planner ";
            click(findChild(findChild(win, "settingsSaveRow"), "saveButton"));
            tryCompare(findChild(findChild(win, "settingsSaveRow"), "saveConfirm"), "visible", true, 10000);
            // The window stays open and shows the stored name; so do chip, dropdown and task.
            verify(window(view) === win);
            compare(win.title, "Sprint Planner");
            verify(chipNamed(view, "Sprint Planner"));
            const option = view.controller.assistantOptions.find(o => o.value === s.own);
            compare(option.label, "Sprint Planner");
            compare(taskItems(view)[0].assistantName, "Sprint Planner");
            compare(name.input.text, "  Sprint Planner ");
            compare(s.user.sql("select name from public.assistants where id = :'id';", { id: s.own }),
                    "Sprint Planner");
        }

        function test_deleteTask() {
            const s = freshWorkforce("delete");
            const gone = s.user.insertTask(s.own, "Old task", "done", "Finished.");
            s.user.insertTask(s.own, "Newer task", "in_progress", "");
            const view = show(s.user);
            compare(taskItems(view).length, 2);
            const old = taskItems(view).find(i => i.title === "Old task");
            compare(findChild(old, "taskDelete").Accessible.name, "Delete task");
            click(findChild(old, "taskDelete"));
            // Out of the list at once, before the backend answers.
            compare(view.controller.tasks.count, 1);
            tryVerify(() => taskItems(view).map(i => i.title).join() === "Newer task");
            tryVerify(() => s.user.sql("select count(*) from public.tasks where id = :'id';", { id: gone }) === "0", 10000);
            compare(findChild(view, "tasksError").visible, false);
        }

        function test_emptyWorkforceShowsOnlyTheLine() {
            const u = user("empty");
            const other = u.createAssistant({ name: "Loner", status: "draft" });
            u.insertTask(other, "A task of a user without workforce", "pending", "");
            const view = show(u);
            const line = findChild(view, "noAssistants");
            verify(line.visible);
            compare(line.text, "No assistants in your workforce yet. Add one from the Marketplace on velmora.com.");
            compare(findChild(view, "tasksSections").visible, false);
        }

        // Keeps every value `prop` of `item` takes from now on.
        function record(item, prop) {
            const values = [item[prop]];
            item[prop + "Changed"].connect(() => values.push(item[prop]));
            return values;
        }

        // The strip rises in once loaded while the rows there already stand; a new task enters
        // at the top as the others glide down; a deleted one goes at once and the rest glide up.
        // Each motion is proven by its start and end values, never by frames in between, which
        // a loaded machine may skip.
        function test_motions() {
            const s = freshWorkforce("motion");
            s.user.insertTask(s.own, "Older task", "done", "");
            s.user.insertTask(s.own, "Newer task", "pending", "");
            const view = createTemporaryObject(viewComponent, top, { session: s.user.session, backend: s.user.backend });
            const strip = findChild(view, "assistantStrip");
            const stripOpacities = record(strip, "opacity");
            const stripYs = record(strip.transform[0], "y");
            tryCompare(view.controller, "loading", false, 10000);
            tryVerify(() => taskItems(view).length === 2);
            // Rows present when the list appears stand at once.
            for (const item of taskItems(view))
                compare(item.opacity, 1, item.title);
            tryCompare(strip, "opacity", 1, 5000);
            tryCompare(strip.transform[0], "y", 0, 5000);
            compare(stripOpacities.indexOf(0) > 0, true, "strip started transparent: " + stripOpacities);
            compare(stripYs.indexOf(8) > 0, true, "strip started 8 px lower: " + stripYs);

            // A new task enters at the top; the others glide down.
            const list = findChild(view, "taskList");
            const newer = taskItems(view)[0];
            compare(newer.title, "Newer task");
            const topY = newer.y;
            const present = taskItems(view);
            // Every row made from now on is watched from the moment it is made.
            const made = [];
            const rows = list.contentItem;
            const watchMade = () => {
                if (!rows || !rows.children)
                    return;
                for (let i = 0; i < rows.children.length; ++i) {
                    const c = rows.children[i];
                    if (c.objectName === "taskItem" && present.indexOf(c) < 0 && !made.some(m => m.item === c))
                        made.push({ item: c, opacities: record(c, "opacity"), ys: record(c, "y") });
                }
            };
            rows.childrenChanged.connect(watchMade);
            // Where the row below stood when its glide began.
            let newerYAtGlide = null;
            glides.clear();
            glides.target = list.displaced;
            const glideStarted = () => {
                if (list.displaced.running && newerYAtGlide === null)
                    newerYAtGlide = newer.y;
            };
            list.displaced.runningChanged.connect(glideStarted);
            view.controller.draft = "Brand new task";
            click(findChild(view, "taskSubmit"));
            tryVerify(() => taskItems(view).some(i => i.title === "Brand new task"), 10000);
            const added = taskItems(view).find(i => i.title === "Brand new task");
            tryCompare(added, "opacity", 1, 5000);
            tryCompare(added, "y", topY, 5000);
            const newerTarget = topY + added.height + 8;
            tryCompare(newer, "y", newerTarget, 5000);
            compare(taskItems(view).length, 3);
            // The row was made for the new task alone (no row was made again) and rose in.
            compare(made.length, 1, "rows made: " + made.map(m => m.item.title));
            verify(made[0].item === added);
            verify(made[0].opacities.indexOf(0) >= 0, "entered from transparent: " + made[0].opacities);
            verify(made[0].ys.indexOf(topY + 8) >= 0, "entered from 8 px lower: " + made[0].ys);
            verify(present.every(i => taskItems(view).indexOf(i) >= 0), "the earlier rows were kept");
            // The row below glided: its glide began where it stood.
            verify(glides.count >= 1, "a glide ran");
            compare(newerYAtGlide, topY);

            // Deleting the top one: gone at once, the next glides up into its place.
            glides.clear();
            newerYAtGlide = null;
            click(findChild(added, "taskDelete"));
            compare(view.controller.tasks.count, 2);
            tryVerify(() => taskItems(view).length === 2 && taskItems(view).indexOf(added) < 0);
            tryCompare(newer, "y", topY, 5000);
            verify(glides.count >= 1, "a glide ran");
            compare(newerYAtGlide, newerTarget);
            list.displaced.runningChanged.disconnect(glideStarted);
            rows.childrenChanged.disconnect(watchMade);
        }
    }
}
