import QtQuick
import Velmora

// The chat tab's main area: the welcome, "Loading..." or the transcript of the current chat,
// and the composer. Its sends run in the workspace's send flow and go on when the view is gone.
Item {
    id: view

    required property WorkspaceController workspace
    readonly property alias controller: ctl
    readonly property alias composer: composer

    objectName: "chatView"

    ChatViewController {
        id: ctl

        backend: view.workspace.backend
        sender: view.workspace.chatSender
        chatId: view.workspace.currentChatId
        // Keyboard focus goes to the composer whenever a chat opens.
        onChatIdChanged: composer.focusField()
    }

    Component.onCompleted: composer.focusField()

    Item {
        id: scrollArea

        objectName: "chatScroll"
        width: parent.width
        height: composer.y

        Loader {
            anchors.fill: parent
            sourceComponent: ctl.showWelcome ? welcome : ctl.loading ? loading : null
        }

        // The transcript comes by its address: named in this file, it and its message bubbles
        // would compile at every start, which shows the welcome.
        Loader {
            anchors.fill: parent
            active: !ctl.showWelcome && !ctl.loading
            Component.onCompleted: setSource(Qt.resolvedUrl("../conversation/Transcript.qml"), {
                "messages": Qt.binding(() => ctl.messages),
                "waiting": Qt.binding(() => ctl.sending)
            })
        }
    }

    Component {
        id: welcome

        Item {
            objectName: "chatWelcome"

            Column {
                id: block

                readonly property real shift: 8 * (1 - entrance.progress)

                objectName: "welcomeBlock"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: shift
                width: Math.min(380, parent.width) - 80
                spacing: 14
                // Its entry motion, from the first frame that shows it.
                opacity: entrance.progress

                MotionClock {
                    id: entrance

                    duration: Theme.welcomeDuration
                    curve: Theme.easeOut
                }

                ActivityGhost {
                    size: 120
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                Heading {
                    objectName: "welcomeHeading"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    px: Theme.em150
                    lineBox: 0
                    text: "What can I help with?"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                UiText {
                    objectName: "welcomeText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    px: Theme.em92
                    color: Theme.textDim
                    text: "Ask anything, or head to Tasks to hand off longer work to one of your assistants."
                }
            }
        }
    }

    Component {
        id: loading

        Item {
            UiText {
                objectName: "chatLoading"
                anchors.centerIn: parent
                color: Theme.textDimmer
                text: "Loading..."
            }
        }
    }

    Composer {
        id: composer

        y: parent.height - height
        width: parent.width
        backend: view.workspace.backend
        sending: ctl.sending
        onSent: (content, requestText) => ctl.send(content, requestText)
    }
}
