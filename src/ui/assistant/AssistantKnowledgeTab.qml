import QtQuick
import Velmora

// The knowledge tab (`modal-knowledge`): the assistant's background text, editable by its owner.
Item {
    id: tab

    required property AssistantWindowController controller

    objectName: "knowledgeTab"
    implicitHeight: column.implicitHeight + 38

    Column {
        id: column

        x: 20
        y: 18
        width: tab.width - 40
        spacing: 12

        MutedText {
            objectName: "knowledgeIntro"
            width: parent.width
            // A paragraph that keeps its 1 em margins.
            topPadding: 14.5 + halfLeading
            bottomPadding: 14.5 - halfLeading
            text: "Background facts and context " + tab.controller.name
                  + " reads before every reply \u2014 it can't browse the web mid-conversation."
        }

        AssistantTextBox {
            id: box

            objectName: "knowledgeBox"
            width: parent.width
            rows: 10
            px: Theme.em88
            enabled: tab.controller.owner
            placeholderText: "Nothing added yet."
            text: tab.controller.knowledgeText
            area.Accessible.name: "Knowledge"
            onEdited: value => tab.controller.knowledgeText = value
        }

        SaveRow {
            objectName: "knowledgeSaveRow"
            visible: tab.controller.owner
            saving: tab.controller.knowledgeSaving
            saved: tab.controller.knowledgeSaved
            onSaveClicked: tab.controller.saveKnowledge()
        }

        MutedText {
            objectName: "knowledgeNotOwner"
            width: parent.width
            visible: !tab.controller.owner
            px: Theme.em80
            text: "Only " + tab.controller.name + "'s creator can edit this."
        }
    }
}
