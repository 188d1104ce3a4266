import QtQuick
import Velmora

// The top of the user interface: nothing but the background until the stored session is known,
// then the sign-in screen or the signed-in shell, switching on every session change.
Rectangle {
    id: root

    // The authentication session to follow; the program's own unless a test gives one.
    property AuthService authService: null
    // The backend client of the signed-in shell; the program's own when neither is given.
    property BackendClient backendClient: null
    readonly property alias controller: rootController

    objectName: "appRoot"
    color: Theme.bg

    AppRootController {
        id: rootController

        auth: root.authService
        backend: root.backendClient
    }

    Loader {
        id: view

        anchors.fill: parent
        // A new screen each time: the sign-in screen starts afresh after every sign-out, and a
        // refreshed session (still signed in) keeps the shell.
        sourceComponent: rootController.loading ? null
                                                : rootController.signedIn ? shellView : signInView
    }

    Component {
        id: signInView

        SignInScreen {
            auth: rootController.auth
            oauthError: rootController.oauthError
            siteName: rootController.backend ? rootController.backend.siteName : ""
        }
    }

    Component {
        id: shellView

        MainShell {
            session: rootController.session
            auth: rootController.auth
            backend: rootController.backend
        }
    }
}
