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
        id: backendComponent

        ScriptedBackend {}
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
            const auth = createTemporaryObject(backendComponent, top);
            const root = createTemporaryObject(rootComponent, top, { backendClient: auth.backend });
            tryVerify(() => findChild(root, "signInScreen") !== null);
            const card = findChild(root, "authCard");
            tryCompare(card, "opacity", 1);
            tryCompare(card, "scale", 1);
            return { auth: auth, root: root, card: card };
        }

        // The shown pictures (Image items with a source) below `item`, with their load status.
        function pictures(item) {
            const found = [];
            const visit = it => {
                if (it.visible && it.fillMode !== undefined && it.status !== undefined
                        && it.source !== undefined && String(it.source).length > 0)
                    found.push(it);
                for (let i = 0; i < it.children.length; ++i)
                    visit(it.children[i]);
            };
            visit(item);
            return found;
        }

        function save(item, name) {
            verify(TestEnv.makeOutputDir());
            // Pictures arrive asynchronously: the shot waits until every one is in.
            const shown = pictures(item);
            verify(shown.length > 0, "no pictures found");
            tryVerify(() => shown.every(p => p.status === Image.Ready), 5000,
                      "pictures still loading: " + shown.filter(p => p.status !== Image.Ready).map(p => p.source));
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
            tryCompare(s.auth, "callbackWatchers", 1);
            s.auth.deliverLink("velmora://auth-callback?error=access_denied&error_description="
                               + "The+resource+owner+or+authorization+server+denied+the+request.");
            tryCompare(findChild(s.root, "oauthError"), "visible", true);
            screen.controller.switchMode();
            findChild(s.root, "emailRow").text = "dana@example.com";
            findChild(s.root, "passwordRow").text = "hunter22";
            s.auth.hold("POST signup");
            screen.controller.submit();
            tryCompare(s.auth, "heldCount", 1);
            s.auth.respondHeld(400, s.auth.refusal("invalid_credentials", "Invalid login credentials"));
            tryCompare(screen.controller, "formBusy", false);
            tryCompare(findChild(s.root, "formError"), "visible", true);
            save(s.root, "signin-error.png");
        }
    }
}
