import QtQuick
import Velmora

// The modal window on one assistant: chat with it, read its knowledge and, for its owner, edit
// the knowledge and the settings. The opener makes a new window for each assistant.
ModalFrame {
    id: window

    // The assistant record ({ id, name, ... }); the opener passes the updated one after a save.
    property var assistant
    // The signed-in user: { id, email }.
    property var session
    property BackendClient backend: null
    property string initialTab: "chat"
    // Told of every successful save, also after the window has closed.
    property AssistantOpener opener: null
    readonly property alias controller: assistantController

    // A save succeeded while the window is open: the record with the stored values. Openers
    // that keep a list are told through `opener`, which also hears of saves that end after
    // the window closed.
    signal saved(var assistant)

    objectName: "assistantWindow"
    title: assistantController.name

    AssistantWindowController {
        id: assistantController

        backend: window.backend
        userId: window.session ? window.session.id : ""
        assistant: window.assistant ? window.assistant : ({})
        opener: window.opener
        onSaved: assistant => window.saved(assistant)
        Component.onCompleted: tab = window.initialTab
    }

    extras: [
        CategoryTag {
            objectName: "assistantCategory"
            visible: assistantController.category.length > 0
            text: assistantController.category
        }
    ]

    between: [
        Item {
            objectName: "assistantTabs"
            width: parent ? parent.width : 0
            height: 44

            Row {
                x: 16
                y: 10
                spacing: 4

                AssistantTabButton {
                    objectName: "tabChat"
                    text: "Chat"
                    active: assistantController.tab === "chat"
                    onClicked: assistantController.tab = "chat"
                }

                AssistantTabButton {
                    objectName: "tabKnowledge"
                    text: "Knowledge"
                    active: assistantController.tab === "knowledge"
                    onClicked: assistantController.tab = "knowledge"
                }

                AssistantTabButton {
                    objectName: "tabSettings"
                    visible: assistantController.owner
                    text: "Settings"
                    active: assistantController.tab === "settings"
                    onClicked: assistantController.tab = "settings"
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }
    ]

    // Every tab stays made while the window is open, so that each keeps its state.
    AssistantChatTab {
        width: parent ? parent.width : 0
        maxHeight: window.bodyMaxHeight
        visible: assistantController.tab === "chat"
        controller: assistantController
        backend: window.backend
    }

    AssistantKnowledgeTab {
        width: parent ? parent.width : 0
        visible: assistantController.tab === "knowledge"
        controller: assistantController
    }

    AssistantSettingsTab {
        width: parent ? parent.width : 0
        visible: assistantController.tab === "settings" && assistantController.owner
        controller: assistantController
    }
}
