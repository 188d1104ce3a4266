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
        id: screenComponent

        SignInScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "SignInScreen"
        when: windowShown

        // The screen on a signed-out client whose Auth answers the test scripts.
        function make(oauthError) {
            const auth = createTemporaryObject(backendComponent, top);
            const screen = createTemporaryObject(screenComponent, top,
                                                 { backend: auth.backend, oauthError: oauthError || "" });
            return { auth: auth, screen: screen, c: screen.controller };
        }

        function refuse(s, key, message) {
            s.auth.answer(key, 400, s.auth.refusal("invalid_credentials", message));
        }

        function part(s, name) {
            return findChild(s.screen, name);
        }

        function typeInto(row, text) {
            mouseClick(row.input);
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        function fill(s, email, password) {
            typeInto(part(s, "emailRow"), email);
            typeInto(part(s, "passwordRow"), password);
        }

        // A field with no hint shows no bubble, whether or not it has made one yet.
        function hintOf(row) {
            const bubble = findChild(row.input, "fieldHint");
            if (row.hint.length === 0) {
                verify(!bubble || !bubble.visible);
                return row.hint;
            }
            verify(bubble);
            compare(bubble.visible, true);
            compare(bubble.text, row.hint);
            return row.hint;
        }

        function test_refusedBeforeAnyRequest_data() {
            return [
                { tag: "signin: five characters", signup: false, email: "dana@example.com", password: "12345", field: "passwordRow" },
                { tag: "signup: five characters", signup: true, email: "dana@example.com", password: "12345", field: "passwordRow" },
                { tag: "signin: not an address", signup: false, email: "dana", password: "secret123", field: "emailRow" },
                { tag: "signup: empty e-mail", signup: true, email: "", password: "secret123", field: "emailRow" }
            ];
        }

        function test_refusedBeforeAnyRequest(data) {
            const s = make();
            if (data.signup)
                mouseClick(part(s, "modeSwitch"));
            fill(s, data.email, data.password);
            mouseClick(part(s, "submitButton"));
            // A request is started within the click, so none counted here means none went.
            compare(s.auth.authRequests, 0);
            const row = part(s, data.field);
            const other = part(s, data.field === "emailRow" ? "passwordRow" : "emailRow");
            compare(hintOf(other), "");
            verify(hintOf(row).length > 0);
            verify(row.input.activeFocus);
            compare(part(s, "formError").visible, false);
            // Typing in the field removes the hint.
            keyClick("x");
            compare(hintOf(row), "");
        }

        function test_enterSubmitsAndBusyBlocks() {
            const s = make();
            fill(s, " dana@example.com", "secret123");
            s.auth.hold("POST token");
            keyClick(Qt.Key_Return);
            tryCompare(s.auth, "heldCount", 1);
            compare(s.auth.lastBody("POST token").email, "dana@example.com");
            const submit = part(s, "submitButton");
            compare(submit.text, "Working...");
            compare(submit.enabled, false);
            compare(submit.opacity, 0.55);
            keyClick(Qt.Key_Return);
            compare(s.auth.authRequests, 1);
            // Google stays usable meanwhile.
            verify(part(s, "googleButton").enabled);
            s.auth.respondHeld(400, s.auth.refusal("invalid_credentials", "Invalid login credentials"));
            tryCompare(submit, "text", "Sign In");
            compare(part(s, "formError").text, "Invalid login credentials");
            verify(part(s, "formError").visible);
            compare(part(s, "emailRow").text, " dana@example.com");
            compare(part(s, "passwordRow").text, "secret123");
        }

        function test_hintIsABubbleBelowItsField_data() {
            return [
                { tag: "password too short", email: "dana@example.com", password: "12345", field: "passwordRow", lines: 2 },
                { tag: "e-mail missing", email: "", password: "secret123", field: "emailRow", lines: 1 }
            ];
        }

        function test_hintIsABubbleBelowItsField(data) {
            const s = make();
            tryCompare(part(s, "authCard"), "scale", 1); // the entrance has ended
            fill(s, data.email, data.password);
            mouseClick(part(s, "submitButton"));
            const row = part(s, data.field);
            tryVerify(() => findChild(row.input, "fieldHint"));
            const bubble = findChild(row.input, "fieldHint");
            tryCompare(bubble, "opened", true);
            const text = findChild(bubble.contentItem, "fieldHintText");

            // A real box around the text, with a width limit that wraps long texts.
            tryVerify(() => bubble.width > 120, 5000, "width " + bubble.width);
            verify(bubble.width <= 300, "width " + bubble.width);
            verify(bubble.height >= text.height + 20, "height " + bubble.height);
            verify(text.lineCount >= data.lines, "lines " + text.lineCount);
            const box = bubble.background.mapToItem(null, 0, 0);
            const textAt = text.mapToItem(null, 0, 0);
            verify(textAt.x >= box.x && textAt.x + text.width <= box.x + bubble.width);
            verify(textAt.y >= box.y && textAt.y + text.height <= box.y + bubble.height);

            // Against the field, below it: it covers none of it, and the arrow points up at it.
            const field = row.input.mapToItem(null, 0, 0);
            verify(box.y >= field.y + row.input.height, box.y + " vs " + (field.y + row.input.height));
            verify(box.y - (field.y + row.input.height) <= 10);
            verify(Math.abs(box.x - field.x) < 1, box.x + " vs " + field.x);
            const arrow = findChild(bubble.background, "fieldHintArrow");
            const tip = arrow.mapToItem(null, arrow.width / 2, arrow.height / 2);
            verify(tip.x > field.x && tip.x < field.x + row.input.width);
            verify(tip.y - arrow.height * Math.SQRT1_2 >= field.y + row.input.height - 0.5);

            // Drawn above the rest of the card: its filled box shows at its edge, over whatever
            // lies below the field.
            const shot = grabImage(top.parent);
            const edge = shot.pixel(box.x + bubble.width - 5, box.y + bubble.height / 2);
            verify(Qt.colorEqual(edge, Theme.surfaceHover), "pixel " + edge);
        }

        function test_enterPressesAFocusedButton_data() {
            return [
                { tag: "Return on Sign In", button: "submitButton", key: Qt.Key_Return, requests: 1, opens: 0, label: "Working..." },
                { tag: "Enter on Sign In", button: "submitButton", key: Qt.Key_Enter, requests: 1, opens: 0, label: "Working..." },
                { tag: "Return on Google", button: "googleButton", key: Qt.Key_Return, requests: 0, opens: 1, label: "Sign In" },
                { tag: "Enter on the mode switch", button: "modeSwitch", key: Qt.Key_Enter, requests: 0, opens: 0, label: "Create Account" }
            ];
        }

        function test_enterPressesAFocusedButton(data) {
            const s = make();
            s.auth.hold("POST token");
            s.auth.holdBrowser = true;
            fill(s, "dana@example.com", "secret123");
            const button = part(s, data.button);
            button.forceActiveFocus(Qt.TabFocusReason);
            verify(button.visualFocus);
            keyClick(data.key);
            compare(s.auth.authRequests, data.requests);
            compare(s.auth.browserOpens, data.opens);
            compare(part(s, "submitButton").text, data.label);
        }

        function test_tabThenEnterSubmits() {
            const s = make();
            fill(s, "dana@example.com", "secret123");
            // From the password field the next stop is the submit button.
            keyClick(Qt.Key_Tab);
            verify(part(s, "submitButton").activeFocus);
            s.auth.hold("POST token");
            keyClick(Qt.Key_Return);
            tryCompare(s.auth, "heldCount", 1);
            compare(s.auth.authRequests, 1);
            compare(s.auth.lastBody("POST token").password, "secret123");
        }

        function test_passwordIsMasked() {
            const s = make();
            fill(s, "dana@example.com", "hunter22");
            compare(part(s, "passwordRow").input.echoMode, TextInput.Password);
            compare(part(s, "passwordRow").input.displayText, "\u2022".repeat(8));
        }

        // What the platform's input method is told: an address, and a secret that it must not
        // show, learn or predict.
        function test_inputHints() {
            const s = make();
            compare(part(s, "emailRow").input.inputMethodHints,
                    Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase);
            compare(part(s, "passwordRow").input.inputMethodHints,
                    Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    | Qt.ImhNoAutoUppercase);
        }

        function test_signUpInfoThenSwitchBack() {
            const s = make();
            mouseClick(part(s, "modeSwitch"));
            compare(part(s, "submitButton").text, "Create Account");
            compare(part(s, "modeSwitch").text, "Already have an account? Sign in");
            fill(s, "new@example.com", "secret123");
            // The address awaits confirmation: the answer is the user, no session.
            s.auth.answer("POST signup", 200, { id: "id-new", email: "new@example.com" });
            mouseClick(part(s, "submitButton"));
            const info = part(s, "formInfo");
            tryCompare(info, "visible", true);
            compare(info.text, "Account created. Check your email to confirm, then sign in.");
            compare(part(s, "submitButton").text, "Create Account");
            compare(part(s, "emailRow").text, "new@example.com");
            compare(part(s, "passwordRow").text, "secret123");

            mouseClick(part(s, "modeSwitch"));
            compare(info.visible, false);
            compare(part(s, "submitButton").text, "Sign In");
            compare(part(s, "emailRow").text, "new@example.com");
            compare(part(s, "passwordRow").text, "secret123");
            compare(s.auth.sent("POST signup"), 1);
            s.auth.hold("POST token");
            mouseClick(part(s, "submitButton"));
            tryCompare(s.auth, "heldCount", 1);
            compare(s.auth.sent("POST signup"), 1);
            compare(s.auth.sent("POST token"), 1);
            compare(s.auth.lastBody("POST token").email, "new@example.com");
        }

        function test_googleClearsFormErrorNotOauthError() {
            const s = make("access_denied");
            const oauthLine = part(s, "oauthError");
            verify(oauthLine.visible);
            compare(oauthLine.text, "access_denied");
            fill(s, "dana@example.com", "wrongpass");
            refuse(s, "POST token", "Invalid login credentials");
            mouseClick(part(s, "submitButton"));
            tryCompare(part(s, "formError"), "visible", true);

            const google = part(s, "googleButton");
            s.auth.holdBrowser = true;
            mouseClick(google);
            compare(s.auth.heldBrowserOpens, 1);
            compare(s.auth.authRequests, 1);
            compare(part(s, "formError").visible, false);
            verify(oauthLine.visible);
            compare(google.text, "Opening browser...");
            compare(google.enabled, false);
            // The form stays usable meanwhile.
            verify(part(s, "submitButton").enabled);

            s.auth.browserError = "No browser is set up";
            verify(s.auth.releaseBrowser());
            tryCompare(google, "enabled", true);
            compare(google.text, "Continue with Google");
            compare(part(s, "formError").text, "Couldn't start Google sign-in.");
            compare(oauthLine.text, "access_denied");
        }

        function test_accessibleNames() {
            const s = make();
            compare(part(s, "googleButton").Accessible.name, "Continue with Google");
            compare(part(s, "emailRow").input.Accessible.name, "Email");
            compare(part(s, "passwordRow").input.Accessible.name, "Password");
            compare(part(s, "submitButton").Accessible.name, "Sign In");
        }

        function test_fieldCursorStopsBlinking_data() {
            return [
                { tag: "email", row: "emailRow", key: Qt.Key_A },
                { tag: "password", row: "passwordRow", key: Qt.Key_B }
            ];
        }

        // A focused field draws nothing once the user rests: its cursor stops blinking, lit.
        function test_fieldCursorStopsBlinking(data) {
            const s = make();
            const row = part(s, data.row);
            mouseClick(row.input);
            verify(row.input.activeFocus);
            const cursor = findChild(row.input, "textCursor");
            verify(cursor !== null);
            verify(cursor.visible);
            verify(cursor.blinking);
            compare(cursor.blinkTimeout, 10000);
            compare(cursor.color, row.input.color);
            // A shorter rest time, from the next input on.
            cursor.blinkTimeout = 300;
            keyClick(data.key);
            compare(row.text.length, 1);
            verify(cursor.blinking);
            tryCompare(cursor, "blinking", false, 3000);
            verify(cursor.lit);
            verify(cursor.visible);
            // Leaving the field hides it.
            keyClick(Qt.Key_Tab);
            verify(!row.input.activeFocus);
            verify(!cursor.visible);
        }

        // Tab walks the card top to bottom, Shift+Tab back; the buttons show their focus ring.
        function test_tabOrder() {
            const s = make();
            const order = [part(s, "googleButton"), part(s, "emailRow").input,
                           part(s, "passwordRow").input, part(s, "submitButton"),
                           part(s, "modeSwitch")];
            order[0].forceActiveFocus(Qt.TabFocusReason);
            verify(order[0].visualFocus);
            for (let i = 1; i < order.length; ++i) {
                keyClick(Qt.Key_Tab);
                verify(order[i].activeFocus, "stop " + i);
            }
            verify(order[4].visualFocus);
            for (let i = order.length - 2; i >= 0; --i) {
                keyClick(Qt.Key_Backtab);
                verify(order[i].activeFocus, "back to stop " + i);
            }
        }

        // Space presses a focused button down and clicks it on release; a click does not take
        // focus from the field.
        function test_spaceClicksOnRelease() {
            const s = make();
            const button = part(s, "modeSwitch");
            button.forceActiveFocus(Qt.TabFocusReason);
            keyPress(Qt.Key_Space);
            verify(button.pressed);
            compare(part(s, "submitButton").text, "Sign In");
            keyRelease(Qt.Key_Space);
            verify(!button.pressed);
            compare(part(s, "submitButton").text, "Create Account");

            const email = part(s, "emailRow").input;
            mouseClick(email);
            mouseClick(button);
            compare(part(s, "submitButton").text, "Sign In");
            verify(email.activeFocus);
        }

        function test_hintGoesOnEscapeOrAPressOutside_data() {
            return [
                { tag: "Escape", act: (s, bubble) => keyClick(Qt.Key_Escape), open: false, mode: "Sign In" },
                // The press goes on to what lies there: the mode switches.
                { tag: "press outside", act: (s, bubble) => mouseClick(part(s, "modeSwitch")), open: false, mode: "Create Account" },
                { tag: "press on the bubble", act: (s, bubble) => mouseClick(bubble), open: true, mode: "Sign In" }
            ];
        }

        function test_hintGoesOnEscapeOrAPressOutside(data) {
            const s = make();
            fill(s, "dana", "secret123");
            mouseClick(part(s, "submitButton"));
            const row = part(s, "emailRow");
            tryVerify(() => findChild(row.input, "fieldHint"));
            const bubble = findChild(row.input, "fieldHint");
            tryCompare(bubble, "opened", true);
            data.act(s, bubble);
            compare(bubble.opened, data.open);
            compare(bubble.visible, data.open);
            // A dismissed hint is cleared in the controller too.
            compare(s.c.hintText.length > 0, data.open);
            compare(part(s, "submitButton").text, data.mode);
        }

        // The bubbles are made when a hint first comes, not with the screen.
        function test_noBubbleBeforeAHint() {
            const s = make();
            for (const name of ["emailRow", "passwordRow"])
                compare(findChild(part(s, name).input, "fieldHint"), null, name);
            fill(s, "dana", "secret123");
            mouseClick(part(s, "submitButton"));
            tryVerify(() => findChild(part(s, "emailRow").input, "fieldHint"));
            compare(findChild(part(s, "passwordRow").input, "fieldHint"), null);
        }

        function test_plainTextEverywhere() {
            const s = make("<b>denied</b>");
            const line = part(s, "oauthError");
            compare(line.textFormat, Text.PlainText);
            compare(line.text, "<b>denied</b>");
            compare(part(s, "formError").textFormat, Text.PlainText);
        }

        function test_ghostFieldWidthRule_data() {
            return [
                { tag: "520 hides", width: 520, shown: false },
                { tag: "521 shows", width: 521, shown: true }
            ];
        }

        function test_ghostFieldWidthRule(data) {
            const s = make();
            s.screen.anchors.fill = undefined;
            s.screen.width = data.width;
            s.screen.height = 600;
            const field = findChild(s.screen, "ghostField");
            compare(field.visible, data.shown);
        }

        function test_lowWindowScrollsInsideTheCard() {
            const s = make("The resource owner or authorization server denied the request.");
            // Made only once there is something to scroll.
            compare(findChild(part(s, "authCard"), "authScrollBar"), null);
            s.screen.anchors.fill = undefined;
            s.screen.width = 800;
            s.screen.height = 300;
            const card = part(s, "authCard");
            compare(card.height, 252);
            compare(card.y, 24);
            const scroller = findChild(card, "authScroller");
            verify(scroller.interactive);
            verify(scroller.contentHeight > scroller.height);
            // Its scroll bar shows, and dragging the handle to the bottom scrolls to the end.
            const bar = findChild(card, "authScrollBar");
            verify(bar.visible);
            const handle = findChild(bar, "scrollHandle");
            mouseDrag(handle, handle.width / 2, 2, 0, bar.height);
            tryVerify(() => Math.abs(scroller.contentY - (scroller.contentHeight - scroller.height)) < 1,
                      2000, "contentY " + scroller.contentY);
            s.screen.height = 600;
            verify(!scroller.interactive);
            verify(!bar.visible);
        }
    }
}
