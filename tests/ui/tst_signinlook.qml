import QtQuick
import QtTest
import Velmora
import VelmoraTest

// Renders the sign-in screen in its two reference states at 800 x 600 into the build folder
// (screenshots/), for a person to compare with the reference pictures.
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
            width: 800
            height: 600
        }
    }

    TestCase {
        name: "SignInLook"
        when: windowShown

        function showSignIn() {
            const fake = createTemporaryObject(fakeComponent, top);
            const root = createTemporaryObject(rootComponent, top, { authService: fake });
            fake.answerSession("");
            tryVerify(() => findChild(root, "signInScreen") !== null);
            const card = findChild(root, "authCard");
            tryCompare(card, "opacity", 1);
            tryCompare(card, "scale", 1);
            return { fake: fake, root: root, card: card };
        }

        function save(item, name) {
            verify(TestEnv.makeOutputDir());
            // Let the last frame settle (images arrive asynchronously).
            wait(50);
            grabImage(item).save(TestEnv.outputDir + "/" + name);
        }

        function test_signin() {
            const s = showSignIn();
            compare(s.card.width, 340);
            compare(s.card.x, 230);
            save(s.root, "signin.png");
        }

        function test_signin_error() {
            const s = showSignIn();
            const screen = findChild(s.root, "signInScreen");
            s.fake.reportCallbackError("The resource owner or authorization server denied the request.");
            screen.controller.switchMode();
            findChild(s.root, "emailRow").text = "dana@example.com";
            findChild(s.root, "passwordRow").text = "hunter22";
            screen.controller.submit();
            compare(s.fake.pendingPasswordRequests, 1);
            s.fake.fail("Invalid login credentials");
            tryCompare(screen.controller, "formBusy", false);
            tryCompare(findChild(s.root, "formError"), "visible", true);
            save(s.root, "signin-error.png");
        }
    }
}
