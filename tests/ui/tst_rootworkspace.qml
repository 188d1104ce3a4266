import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The workspace comes by its address; what it is given stays bound to the root's session.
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
        name: "RootWorkspace"
        when: windowShown

        function test_workspaceFollowsTheSession() {
            // Start-up finds dana's session expired and waits for its refresh.
            const scripted = createTemporaryObject(backendComponent, top,
                                                   { storedEmail: "dana@example.com", storedExpired: true });
            const root = createTemporaryObject(rootComponent, top, { backendClient: scripted.backend });
            tryCompare(scripted, "heldCount", 1);
            scripted.respondHeld(200, scripted.sessionFor("dana@example.com"));
            tryVerify(() => findChild(root, "workspace") !== null);
            const shell = findChild(root, "workspace");
            compare(shell.backend, scripted.backend);
            compare(shell.session, root.controller.session);
            compare(findChild(root, "profileEmail").text, "dana@example.com");

            // Another session while still signed in: the same workspace, given the new one.
            scripted.signInElsewhere("erin@example.com");
            tryVerify(() => root.controller.session.email === "erin@example.com");
            compare(findChild(root, "workspace"), shell);
            compare(shell.session, root.controller.session);
            compare(shell.session.email, "erin@example.com");
            tryCompare(findChild(root, "profileEmail"), "text", "erin@example.com");
        }
    }
}
