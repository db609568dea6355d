import QtQuick
import QtTest
import Murvane

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: fakeAuth
        QtObject {
            property bool isSignedIn: false
            property bool isBusy: false
            property var signInError: null
            property int signInCalls: 0
            function startSignIn() { signInCalls += 1; }
        }
    }

    Component {
        id: viewComponent
        SignInView {
            message: "Sign in to keep your library in sync."
        }
    }

    TestCase {
        name: "SignInView"
        when: windowShown

        property QtObject auth
        property Item view

        function init() {
            auth = createTemporaryObject(fakeAuth, root);
            view = createTemporaryObject(viewComponent, root, { auth: auth, width: root.width });
            verify(view !== null, "the view is created with a plain object as its model");
        }

        function part(name) {
            const found = findChild(view, name);
            verify(found !== null, "the view has " + name);
            return found;
        }

        function test_idleShowsMessageAndButtonOnly() {
            compare(part("messageText").text, "Sign in to keep your library in sync.");
            compare(part("signInButton").text, "Sign in with Google");
            verify(part("signInButton").visible);
            verify(!part("busyIndicator").visible);
            verify(!part("errorText").visible);
        }

        // The Google symbol is the icon whose letter is cut out of its disc (the icon itself is
        // checked in the screens' tests), in the label's colour.
        function test_googleSymbolIsTheCutOutDisc() {
            const symbol = part("googleSymbol");
            verify(String(symbol.source).endsWith("/g.circle.fill.svg"), "the symbol is " + symbol.source);
            compare(symbol.width, 18);
            verify(Qt.colorEqual(symbol.color, view.palette.buttonText));
        }

        function test_busyShowsTheIndicatorAndKeepsTheButtonEnabled() {
            auth.isBusy = true;
            verify(part("busyIndicator").visible);
            verify(part("busyIndicator").running);
            verify(part("signInButton").enabled);
            auth.isBusy = false;
            verify(!part("busyIndicator").visible);
            verify(!part("busyIndicator").running);
        }

        function test_errorText_data() {
            return [
                { tag: "null", error: null, shown: false, text: "" },
                { tag: "undefined", error: undefined, shown: false, text: "" },
                { tag: "empty", error: "", shown: false, text: "" },
                { tag: "exchange refused", error: "Sign-in failed. Try again.", shown: true,
                  text: "Sign-in failed. Try again." },
                { tag: "long", error: "Could not reach Murvane. Check your connection. ".repeat(6), shown: true,
                  text: "Could not reach Murvane. Check your connection. ".repeat(6) },
            ];
        }

        function test_errorText(data) {
            auth.signInError = data.error;
            const errorText = part("errorText");
            compare(errorText.visible, data.shown);
            compare(errorText.text, data.text);
            if (data.shown) {
                verify(Qt.colorEqual(errorText.color, "#ff3b30"), "error text is red");
                compare(errorText.horizontalAlignment, Text.AlignHCenter);
                // A long text wraps inside the card instead of widening it.
                verify(errorText.width <= part("card").width - 48);
            }
        }

        function test_busyAndErrorTogether() {
            auth.isBusy = true;
            auth.signInError = "Google sign-in failed (server_error).";
            verify(part("busyIndicator").visible);
            verify(part("errorText").visible);
            // The column places its items when it is next polished.
            tryVerify(() => part("errorText").y > part("busyIndicator").y + part("busyIndicator").height,
                      2000, "the error comes below the indicator");
            const stack = part("stack");
            verify(part("card").height >= stack.implicitHeight, "the card grows with its content");
        }

        function test_pressingTheButtonStartsSignIn() {
            const button = part("signInButton");
            mouseClick(button);
            compare(auth.signInCalls, 1);
            auth.isBusy = true;
            mouseClick(button);
            compare(auth.signInCalls, 2, "pressing while busy starts a fresh flow");
        }

        function test_layout_data() {
            return [
                { tag: "wide window", width: 1000, cardWidth: 420 },
                { tag: "just wide enough", width: 452, cardWidth: 420 },
                { tag: "narrow window", width: 300, cardWidth: 268 },
            ];
        }

        function test_layout(data) {
            view.width = data.width;
            const card = part("card");
            compare(card.width, data.cardWidth);
            compare(card.radius, 30);
            const button = part("signInButton");
            compare(button.height, 50);
            compare(button.width, card.width - 48, "the button fills the padded card");
            const stack = part("stack");
            compare(stack.spacing, 18);
            compare(stack.padding, 24);
            verify(card.x >= 16 - 0.5, "the card keeps the outer padding");
        }
    }
}
