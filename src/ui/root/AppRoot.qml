import QtQuick
import Velmora

// The top of the user interface: nothing but the background until the stored session is known,
// then the sign-in screen or the signed-in workspace, switching on every session change.
Rectangle {
    id: root

    // The backend client whose session the root follows and the workspace works with: the
    // program's own unless a test gives another.
    property BackendClient backendClient: Services.backend
    readonly property alias controller: rootController

    objectName: "appRoot"
    color: Theme.bg

    AppRootController {
        id: rootController

        backend: root.backendClient
    }

    Loader {
        id: view

        // 0: nothing yet, 1: the sign-in screen, 2: the workspace.
        readonly property int screen: rootController.loading ? 0 : rootController.signedIn ? 2 : 1
        // What show() made last: a session known while the root is still being made changes the
        // screen before the root's completion asks for it again, and the workspace must be made
        // (and load the chats) once.
        property int shown: -1

        // A new screen each time: the sign-in screen starts afresh after every sign-out, and a
        // refreshed session (still signed in) keeps the workspace. Both come by their address:
        // naming a type in this file would compile it, and every file and module it uses, at
        // every start, whichever screen the start shows.
        function show() {
            if (screen === shown)
                return;
            shown = screen;
            if (screen === 2)
                setSource(Qt.resolvedUrl("Workspace.qml"), {
                    "session": Qt.binding(() => rootController.session),
                    "backend": Qt.binding(() => rootController.backend),
                    "earlyChats": rootController.earlyChats
                });
            else if (screen === 1)
                setSource(Qt.resolvedUrl("../signin/SignInScreen.qml"), {
                    "backend": Qt.binding(() => rootController.backend),
                    "oauthError": Qt.binding(() => rootController.oauthError),
                    "siteName": Qt.binding(() => rootController.backend
                                           ? rootController.backend.siteName : "")
                });
            else
                source = "";
        }

        anchors.fill: parent
        // On the next turn of the event loop: a sign-in has just asked for the chat list, and
        // the request leaves only on that turn. Made at once, the workspace would hold it back
        // for as long as it takes to make, and its first frame would show no chats.
        onScreenChanged: Qt.callLater(show)
        Component.onCompleted: show()
    }
}
