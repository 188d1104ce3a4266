import QtQuick
import Velmora

// The chat tab (`modal-chat`): a one-off conversation with the assistant that is never stored.
Item {
    id: tab

    required property AssistantWindowController controller

    objectName: "assistantChatTab"
    implicitHeight: 380

    MutedText {
        objectName: "chatEmpty"
        anchors.centerIn: parent
        width: Math.min(280, parent.width - 40)
        px: 12.325
        horizontalAlignment: Text.AlignHCenter
        text: "Ask " + tab.controller.name + " something \u2014 this conversation isn't saved once you close it."
    }
}
