import QtQuick
import Velmora

// The signed-in workspace: the sidebar beside the main area, which shows the chat view on the chat
// tab and the tasks view on the tasks tab. A tab that is left loses its view; the chat list and
// the current chat stay with the workspace.
Item {
    id: workspace

    property var session
    property BackendClient backend: null
    // The chat list the root asked for already, if any.
    property EarlyChats earlyChats: null
    readonly property alias controller: workspaceController

    objectName: "workspace"
    clip: true

    WorkspaceController {
        id: workspaceController

        backend: workspace.backend
        session: workspace.session
        earlyChats: workspace.earlyChats
    }

    Sidebar {
        id: sidebar

        width: 260
        height: parent.height
        workspace: workspaceController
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

            readonly property bool chat: workspaceController.activeTab === WorkspaceController.Chat

            // The tasks view comes by its address: naming its type here would load it, and all
            // it uses, before the first frame of the chat tab.
            function show() {
                if (chat)
                    sourceComponent = chatTab;
                else
                    setSource(Qt.resolvedUrl("../tasks/TasksView.qml"), {
                        "session": Qt.binding(() => workspaceController.session),
                        "backend": Qt.binding(() => workspaceController.backend)
                    });
            }

            anchors.fill: parent
            onChatChanged: show()
            Component.onCompleted: show()
        }
    }

    Component {
        id: chatTab

        ChatView {
            workspace: workspaceController
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: workspaceController.newChat()
    }

    Shortcut {
        sequence: "Ctrl+1"
        onActivated: workspaceController.changeTab(WorkspaceController.Chat)
    }

    Shortcut {
        sequence: "Ctrl+2"
        onActivated: workspaceController.changeTab(WorkspaceController.Tasks)
    }
}
