import QtQuick
import QtTest
import Velmora
import VelmoraTest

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
        name: "AppRoot"
        when: windowShown

        function make() {
            const fake = createTemporaryObject(fakeComponent, top);
            const root = createTemporaryObject(rootComponent, top, { authService: fake });
            return { fake: fake, root: root };
        }

        function signInScreen(s) {
            return findChild(s.root, "signInScreen");
        }

        function workspace(s) {
            return findChild(s.root, "workspace");
        }

        function signInThroughForm(s, email) {
            const screen = signInScreen(s);
            findChild(screen, "emailRow").text = email;
            findChild(screen, "passwordRow").text = "secret123";
            mouseClick(findChild(screen, "submitButton"));
            s.fake.succeed();
        }

        function test_emptyUntilAnswerThenSignIn() {
            const s = make();
            compare(s.fake.calls, ["currentSession", "subscribeSessionChanges", "watchAuthCallbacks"]);
            compare(signInScreen(s), null);
            compare(workspace(s), null);
            compare(s.root.color, Theme.bg);
            s.fake.answerSession("");
            tryVerify(() => signInScreen(s) !== null);
            compare(workspace(s), null);
        }

        function test_storedSessionGoesStraightToShell() {
            const s = make();
            // Loading ends with the session already in place, so no sign-in screen is built.
            let signedInWhenLoaded = null;
            s.root.controller.loadingChanged.connect(() => {
                signedInWhenLoaded = s.root.controller.signedIn;
            });
            s.fake.answerSession("dana@example.com");
            tryCompare(s.root.controller, "loading", false);
            compare(signedInWhenLoaded, true);
            tryVerify(() => workspace(s) !== null);
            compare(signInScreen(s), null);
            compare(findChild(s.root, "profileEmail").text, "dana@example.com");
        }

        function test_changeBeforeAnswerStaysEmpty() {
            const s = make();
            s.fake.changeSession("dana@example.com");
            // The change was taken (the fake tells at once), yet the stored session is unknown.
            compare(s.root.controller.signedIn, true);
            compare(workspace(s), null);
            compare(signInScreen(s), null);
            s.fake.answerSession("dana@example.com");
            tryVerify(() => workspace(s) !== null);
        }

        function test_signInSignOutBuildsFreshScreens() {
            const s = make();
            s.fake.answerSession("");
            tryVerify(() => signInScreen(s) !== null);
            const first = signInScreen(s);
            mouseClick(findChild(first, "modeSwitch"));
            mouseClick(findChild(first, "modeSwitch"));
            signInThroughForm(s, "dana@example.com");
            tryVerify(() => workspace(s) !== null);
            compare(findChild(s.root, "profileEmail").text, "dana@example.com");

            // A refreshed session keeps the same workspace.
            const theShell = workspace(s);
            s.fake.changeSession("dana@example.com"); // told at once: no turn of the loop needed
            compare(s.root.controller.session.email, "dana@example.com");
            verify(workspace(s) === theShell);

            s.fake.changeSession("");
            tryVerify(() => signInScreen(s) !== null);
            const again = signInScreen(s);
            compare(again.controller.mode, SignInController.SignIn);
            compare(findChild(again, "emailRow").text, "");
            compare(findChild(again, "formError").visible, false);
        }

        function test_oauthErrorOutlivesSignInAndSignOut() {
            const s = make();
            s.fake.answerSession("");
            tryVerify(() => signInScreen(s) !== null);
            s.fake.reportCallbackError("The resource owner or authorization server denied the request.");
            const line = findChild(signInScreen(s), "oauthError");
            verify(line.visible);
            signInThroughForm(s, "dana@example.com");
            tryVerify(() => workspace(s) !== null);
            // Reported while signed in: only kept.
            s.fake.reportCallbackError("Later error");
            s.fake.changeSession("");
            tryVerify(() => signInScreen(s) !== null);
            compare(findChild(signInScreen(s), "oauthError").text, "Later error");
            verify(findChild(signInScreen(s), "oauthError").visible);
        }

        function test_googleEndsSignedIn() {
            const s = make();
            s.fake.answerSession("");
            tryVerify(() => signInScreen(s) !== null);
            const google = findChild(signInScreen(s), "googleButton");
            mouseClick(google);
            compare(s.fake.pendingGoogleRequests, 1);
            s.fake.answerGoogle("");
            tryCompare(google, "enabled", true);
            // The browser finishes; the callback watch exchanges the code and a session arrives.
            s.fake.changeSession("g@example.com");
            tryVerify(() => workspace(s) !== null);
            compare(findChild(s.root, "profileEmail").text, "g@example.com");
        }

        function test_goingAwayEndsSubscriptions() {
            const s = make();
            compare(s.fake.sessionSubscribers, 1);
            compare(s.fake.callbackWatchers, 1);
            s.root.destroy();
            tryCompare(s.fake, "sessionSubscribers", 0);
            compare(s.fake.callbackWatchers, 0);
        }
    }
}
