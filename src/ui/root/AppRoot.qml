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

        anchors.fill: parent
        // A new screen each time: the sign-in screen starts afresh after every sign-out, and a
        // refreshed session (still signed in) keeps the workspace.
        sourceComponent: rootController.loading ? null
                                                : rootController.signedIn ? shellView : signInView
    }

    Component {
        id: signInView

        SignInScreen {
            backend: rootController.backend
            oauthError: rootController.oauthError
            siteName: rootController.backend ? rootController.backend.siteName : ""
        }
    }

    Component {
        id: shellView

        Workspace {
            session: rootController.session
            backend: rootController.backend
        }
    }
}
