import QtQuick
import QtTest
import Velmora
import VelmoraTest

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
        name: "AppRoot"
        when: windowShown

        // The root on a scripted client. With `stored`, start-up finds that user's session
        // expired and waits for its refresh, which the server holds until the test answers it.
        function make(stored) {
            const auth = createTemporaryObject(backendComponent, top,
                                               { storedEmail: stored || "", storedExpired: true });
            const root = createTemporaryObject(rootComponent, top, { backendClient: auth.backend });
            return { auth: auth, root: root };
        }

        function refuseRefresh(s) {
            s.auth.respondHeld(400, s.auth.refusal("refresh_token_not_found", "Invalid Refresh Token"));
        }

        function signedOut() {
            const s = make();
            tryVerify(() => signInScreen(s) !== null);
            return s;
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
            s.auth.answer("POST token", 200, s.auth.sessionFor(email));
            mouseClick(findChild(screen, "submitButton"));
        }

        function test_emptyUntilAnswerThenSignIn() {
            const s = make("dana@example.com");
            tryCompare(s.auth, "heldCount", 1);
            compare(s.auth.sessionSubscribers, 1);
            tryCompare(s.auth, "callbackWatchers", 1);
            verify(s.root.controller.loading);
            compare(signInScreen(s), null);
            compare(workspace(s), null);
            compare(s.root.color, Theme.bg);
            refuseRefresh(s);
            tryVerify(() => signInScreen(s) !== null);
            compare(workspace(s), null);
        }

        function test_storedSessionGoesStraightToShell() {
            const s = make("dana@example.com");
            // Loading ends with the session already in place, so no sign-in screen is built.
            let signedInWhenLoaded = null;
            s.root.controller.loadingChanged.connect(() => {
                signedInWhenLoaded = s.root.controller.signedIn;
            });
            tryCompare(s.auth, "heldCount", 1);
            s.auth.respondHeld(200, s.auth.sessionFor("dana@example.com"));
            tryCompare(s.root.controller, "loading", false);
            compare(signedInWhenLoaded, true);
            tryVerify(() => workspace(s) !== null);
            compare(signInScreen(s), null);
            compare(findChild(s.root, "profileEmail").text, "dana@example.com");
        }

        // The stored session is known while the root is still being made (the client started
        // first, as the program starts it): the screen changes before the root's completion asks
        // for it again, and still one workspace is made, which asks for the chats once.
        function test_sessionKnownWhileMakingBuildsOneWorkspace() {
            const auth = createTemporaryObject(backendComponent, top,
                                               { storedEmail: "dana@example.com" });
            auth.answer("GET quorvane_chats", 200, []);
            tryVerify(() => auth.backend !== null);
            const root = createTemporaryObject(rootComponent, top, { backendClient: auth.backend });
            tryVerify(() => findChild(root, "workspace") !== null);
            tryCompare(findChild(root, "workspace").controller, "chatsLoaded", true);
            compare(auth.sent("GET quorvane_chats"), 1);
            compare(findChild(root, "signInScreen"), null);
        }

        function test_changeBeforeAnswerStaysEmpty() {
            const s = make("dana@example.com");
            // The refreshed session reaches the root before the stored session is answered.
            let atChange = null;
            s.root.controller.signedInChanged.connect(() => {
                atChange = { loading: s.root.controller.loading, workspace: workspace(s),
                             signIn: signInScreen(s) };
            });
            tryCompare(s.auth, "heldCount", 1);
            s.auth.respondHeld(200, s.auth.sessionFor("dana@example.com"));
            tryVerify(() => workspace(s) !== null);
            verify(atChange !== null);
            compare(atChange.loading, true);
            compare(atChange.workspace, null);
            compare(atChange.signIn, null);
        }

        function test_signInSignOutBuildsFreshScreens() {
            const s = signedOut();
            const first = signInScreen(s);
            mouseClick(findChild(first, "modeSwitch"));
            mouseClick(findChild(first, "modeSwitch"));
            signInThroughForm(s, "dana@example.com");
            tryVerify(() => workspace(s) !== null);
            compare(findChild(s.root, "profileEmail").text, "dana@example.com");

            // A new session of the same user keeps the same workspace.
            const theShell = workspace(s);
            s.auth.signInElsewhere("dana@example.com");
            tryCompare(s.auth, "finishedElsewhere", 1);
            compare(s.root.controller.session.email, "dana@example.com");
            verify(workspace(s) === theShell);

            s.auth.signOutElsewhere();
            tryVerify(() => signInScreen(s) !== null);
            const again = signInScreen(s);
            compare(again.controller.mode, SignInController.SignIn);
            compare(findChild(again, "emailRow").text, "");
            compare(findChild(again, "formError").visible, false);
        }

        function test_oauthErrorOutlivesSignInAndSignOut() {
            const s = signedOut();
            tryCompare(s.auth, "callbackWatchers", 1);
            s.auth.deliverLink("velmora://auth-callback?error=access_denied&error_description="
                               + "The+resource+owner+or+authorization+server+denied+the+request.");
            const line = findChild(signInScreen(s), "oauthError");
            tryCompare(line, "visible", true);
            compare(line.text, "The resource owner or authorization server denied the request.");
            signInThroughForm(s, "dana@example.com");
            tryVerify(() => workspace(s) !== null);
            // Reported while signed in: only kept.
            s.auth.deliverLink("velmora://auth-callback?error=Later+error");
            tryCompare(s.root.controller, "oauthError", "Later error");
            s.auth.signOutElsewhere();
            tryVerify(() => signInScreen(s) !== null);
            compare(findChild(signInScreen(s), "oauthError").text, "Later error");
            verify(findChild(signInScreen(s), "oauthError").visible);
        }

        function test_googleEndsSignedIn() {
            const s = signedOut();
            const google = findChild(signInScreen(s), "googleButton");
            s.auth.holdBrowser = true;
            mouseClick(google);
            compare(s.auth.heldBrowserOpens, 1);
            compare(google.enabled, false);
            verify(s.auth.releaseBrowser());
            tryCompare(google, "enabled", true);
            // The browser finishes; the callback watch exchanges the code and a session arrives.
            s.auth.answer("POST token", 200, s.auth.sessionFor("g@example.com"));
            s.auth.deliverLink("velmora://auth-callback?code=the-code");
            tryVerify(() => workspace(s) !== null);
            compare(s.auth.lastBody("POST token").auth_code, "the-code");
            compare(findChild(s.root, "profileEmail").text, "g@example.com");
        }

        function test_goingAwayEndsSubscriptions() {
            const s = make("dana@example.com");
            compare(s.auth.sessionSubscribers, 1);
            tryCompare(s.auth, "callbackWatchers", 1);
            s.root.destroy();
            tryCompare(s.auth, "sessionSubscribers", 0);
            compare(s.auth.callbackWatchers, 0);
        }
    }
}
