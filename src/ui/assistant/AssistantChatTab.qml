import QtQuick
import Velmora

// The chat tab (`modal-chat`): a one-off conversation with the assistant that is never stored.
// The transcript shows once there is a message; before that, the line that says so.
Item {
    id: tab

    required property AssistantWindowController controller
    property BackendClient backend: null
    readonly property alias composer: composer
    // The body's room in the window: the tab grows with the conversation up to it, then the
    // transcript scrolls. It never gets lower than 380.
    property real maxHeight: 380
    readonly property real conversationHeight: (transcriptLoader.item ? transcriptLoader.item.contentHeight : 0)
                                               + composer.height

    objectName: "assistantChatTab"
    implicitHeight: Math.max(380, Math.min(conversationHeight, maxHeight))

    Item {
        id: scrollArea

        objectName: "modalChatScroll"
        width: parent.width
        height: composer.y

        MutedText {
            objectName: "chatEmpty"
            anchors.centerIn: parent
            width: Math.min(280, parent.width - 40)
            visible: tab.controller.messages.count === 0
            px: Theme.em85
            horizontalAlignment: Text.AlignHCenter
            text: "Ask " + tab.controller.name + " something \u2014 this conversation isn't saved once you close it."
        }

        Loader {
            id: transcriptLoader

            anchors.fill: parent
            // Appears anew with the first message, which then stands at once.
            active: tab.controller.messages.count > 0
            sourceComponent: Transcript {
                messages: tab.controller.messages
                waiting: tab.controller.sending
                markSize: 24
                rise: 8
                entryDuration: Theme.modalMessageEntryDuration
                columnMaxWidth: 100000
                sidePadding: 20
                topGap: 18
                bottomGap: 18
                spacing: 14
            }
        }
    }

    Composer {
        id: composer

        objectName: "modalChatComposer"
        y: parent.height - height
        width: parent.width
        backend: tab.backend
        sending: tab.controller.sending
        placeholder: "Message " + tab.controller.name + "..."
        maxWidth: 100000
        sidePadding: 16
        topPadding: 12
        bottomPadding: 16
        onSent: (content, requestText) => tab.controller.send(content, requestText)
    }
}
