import QtQuick
import QtTest
import Velmora
import VelmoraTest

// The whole sign-in path through the real screen, session service and backend client, against
// the devstack of the CTest fixture, with a test browser for Google.
Item {
    id: top

    width: 800
    height: 600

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
        name: "SignInDevstack"
        when: windowShown

        function make() {
            const dev = createTemporaryObject(devstackComponent, top);
            if (!dev.available)
                skip("no devstack (VELMORA_DEVSTACK_ENV)");
            const root = createTemporaryObject(rootComponent, top, { backendClient: dev.backend });
            tryVerify(() => findChild(root, "signInScreen") !== null, 10000);
            return { dev: dev, root: root };
        }

        function screen(s) {
            return findChild(s.root, "signInScreen");
        }

        function part(s, name) {
            return findChild(screen(s), name);
        }

        function fillAndSubmit(s, email, password) {
            part(s, "emailRow").text = email;
            part(s, "passwordRow").text = password;
            mouseClick(part(s, "submitButton"));
        }

        function waitForShell(s) {
            tryVerify(() => findChild(s.root, "workspace") !== null, 10000);
            return findChild(s.root, "profileEmail").text;
        }

        function test_demoUserSignsIn() {
            const s = make();
            fillAndSubmit(s, s.dev.demoEmail, s.dev.demoPassword);
            compare(waitForShell(s), s.dev.demoEmail);
        }

        function test_wrongPasswordShowsServerMessage() {
            const s = make();
            fillAndSubmit(s, s.dev.demoEmail, "not-the-password");
            const error = part(s, "formError");
            tryCompare(error, "visible", true, 10000);
            compare(error.text, "Invalid login credentials");
            compare(findChild(s.root, "workspace"), null);
            compare(part(s, "passwordRow").text, "not-the-password");
        }

        function test_shortPasswordSendsNothing_data() {
            return [{ tag: "signin", signup: false }, { tag: "signup", signup: true }];
        }

        function test_shortPasswordSendsNothing(data) {
            const s = make();
            if (data.signup)
                mouseClick(part(s, "modeSwitch"));
            const before = s.dev.authRequests;
            fillAndSubmit(s, s.dev.demoEmail, "12345");
            // The form check answers with the hint; only a form that passed it sends.
            tryVerify(() => part(s, "passwordRow").hint.length > 0);
            compare(s.dev.authRequests, before);
            compare(screen(s).controller.formBusy, false);
        }

        function test_signUp() {
            const s = make();
            const email = s.dev.uniqueEmail("signup");
            mouseClick(part(s, "modeSwitch"));
            fillAndSubmit(s, email, "secret123");
            if (s.dev.autoconfirm) {
                // A service that confirms addresses at once signs the user in.
                compare(waitForShell(s), email);
                return;
            }
            const info = part(s, "formInfo");
            tryCompare(info, "visible", true, 10000);
            compare(info.text, "Account created. Check your email to confirm, then sign in.");
            compare(part(s, "submitButton").text, "Create Account");
            compare(part(s, "emailRow").text, email);
            compare(part(s, "passwordRow").text, "secret123");
            compare(findChild(s.root, "workspace"), null);
        }

        function test_googleWithTestBrowserEndsSignedIn() {
            const s = make();
            const email = s.dev.uniqueEmail("google");
            s.dev.browserEmail = email;
            s.dev.browserAction = "allow";
            mouseClick(part(s, "googleButton"));
            compare(waitForShell(s), email);
            compare(s.dev.browserVisits, 1);
        }

        function test_cancelledGoogleErrorOutlivesSignInAndOut() {
            const s = make();
            s.dev.browserAction = "cancel";
            mouseClick(part(s, "googleButton"));
            const line = part(s, "oauthError");
            tryCompare(line, "visible", true, 10000);
            compare(line.text, "The user cancelled the sign-in");

            fillAndSubmit(s, s.dev.demoEmail, s.dev.demoPassword);
            waitForShell(s);
            s.dev.signOut();
            tryVerify(() => screen(s) !== null, 10000);
            compare(part(s, "oauthError").text, "The user cancelled the sign-in");
            verify(part(s, "oauthError").visible);
        }
    }
}
