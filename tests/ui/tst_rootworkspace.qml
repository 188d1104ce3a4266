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
        id: fakeComponent

        FakeAuthService {}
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
            const fake = createTemporaryObject(fakeComponent, top);
            const root = createTemporaryObject(rootComponent, top, { authService: fake });
            fake.answerSession("dana@example.com");
            tryVerify(() => findChild(root, "workspace") !== null);
            const shell = findChild(root, "workspace");
            compare(shell.auth, fake);
            compare(shell.session, root.controller.session);
            compare(findChild(root, "profileEmail").text, "dana@example.com");

            // Another session while still signed in: the same workspace, given the new one.
            fake.changeSession("erin@example.com");
            compare(findChild(root, "workspace"), shell);
            compare(shell.session, root.controller.session);
            compare(shell.session.email, "erin@example.com");
            tryCompare(findChild(root, "profileEmail"), "text", "erin@example.com");
        }
    }
}
