import QtQuick
import Velmora

// The signed-in shell: the sidebar beside the main area, which shows the chat view on the chat
// tab and the tasks view on the tasks tab. A tab that is left loses its view; the chat list and
// the current chat stay with the shell.
Item {
    id: shell

    property var session
    property AuthService auth: null
    property BackendClient backend: null
    readonly property alias controller: shellController

    objectName: "mainShell"
    clip: true

    ShellController {
        id: shellController

        backend: shell.backend
        auth: shell.auth
        session: shell.session
    }

    Sidebar {
        id: sidebar

        width: 260
        height: parent.height
        shell: shellController
    }

    Rectangle {
        id: main

        objectName: "shellMain"
        x: sidebar.width
        width: Math.max(0, parent.width - sidebar.width)
        height: parent.height
        color: Theme.bg
        clip: true

        Loader {
            id: tabView

            anchors.fill: parent
            sourceComponent: shellController.activeTab === ShellController.Chat ? chatTab : tasksTab
        }
    }

    Component {
        id: chatTab

        ChatView {
            shell: shellController
        }
    }

    Component {
        id: tasksTab

        TasksView {
            session: shellController.session
            backend: shellController.backend
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: shellController.newChat()
    }

    Shortcut {
        sequence: "Ctrl+1"
        onActivated: shellController.changeTab(ShellController.Chat)
    }

    Shortcut {
        sequence: "Ctrl+2"
        onActivated: shellController.changeTab(ShellController.Tasks)
    }
}
