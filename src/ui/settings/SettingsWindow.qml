import QtQuick
import Velmora

// The settings window: the account's plan and billing line, and the assistants the user made,
// each of which can be edited in an assistant window (inside this window's backdrop) or deleted
// for good after a confirmation.
ModalFrame {
    id: window

    // The signed-in user: { id, email }.
    property var session
    property BackendClient backend: null
    readonly property alias controller: settings
    // The own assistant open in the assistant window (null: none).
    property var editing: null
    // The window keeps showing its assistant while it plays its exit.
    property var shownEditing: null
    readonly property alias editLoader: editLoader
    readonly property alias confirmDialog: confirm

    objectName: "settingsWindow"
    title: "Settings"
    cardWidth: 480

    SettingsController {
        id: settings

        backend: window.backend
        userId: window.session ? window.session.id : ""

        onAssistantUpdated: assistant => {
            if (window.editing && window.editing.id === assistant.id) {
                window.editing = assistant;
                window.shownEditing = assistant;
            }
        }
    }

    Component.onCompleted: settings.load()

    Item {
        width: parent ? parent.width : 0
        implicitHeight: settings.loading ? loadingText.height + 38 : body.implicitHeight + 38

        MutedText {
            id: loadingText

            objectName: "settingsLoading"
            x: 20
            y: 18
            width: parent.width - 40
            visible: settings.loading
            text: "Loading..."
        }

        // modal-settings
        Column {
            id: body

            objectName: "settingsBody"
            x: 20
            y: 18
            width: parent.width - 40
            spacing: 12
            visible: !settings.loading

            InlineError {
                objectName: "settingsError"
                width: parent.width
                visible: settings.error.length > 0
                text: settings.error
            }

            // settings-section: Account
            Column {
                width: parent.width
                spacing: 10

                Heading {
                    objectName: "accountHeading"
                    px: Theme.em82
                    color: Theme.textDim
                    font.capitalization: Font.AllUppercase
                    font.letterSpacing: 0.48
                    text: "Account"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Column {
                    objectName: "planRow"
                    width: parent.width

                    Row {
                        spacing: 8
                        height: 21

                        UiText {
                            objectName: "settingsEmail"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, body.width - pill.width - 8)
                            lineBox: 0
                            px: Theme.em92
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            text: window.session ? window.session.email : ""
                        }

                        Rectangle {
                            id: pill

                            objectName: "planPill"
                            readonly property bool paid: settings.plan === "pro" || settings.plan === "business"
                            anchors.verticalCenter: parent.verticalCenter
                            width: pillText.implicitWidth + 18
                            height: pillText.height + 4
                            radius: height / 2
                            color: paid ? Theme.greenTint : Theme.purpleTint

                            UiText {
                                id: pillText

                                x: 9
                                y: 2
                                lineBox: 0
                                px: Theme.em68
                                font.weight: Font.Bold
                                font.capitalization: Font.AllUppercase
                                font.letterSpacing: 0.3
                                color: pill.paid ? Theme.greenLight : Theme.purpleLight
                                text: settings.planLabel
                            }
                        }
                    }

                    MutedText {
                        objectName: "billingLine"
                        width: parent.width
                        px: Theme.em82
                        text: settings.billingText
                    }
                }

            }

            // The section's 16 px inner padding and its rule; the gap of the column follows.
            Column {
                width: parent.width

                Item { width: 1; height: 16 - body.spacing }

                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
            }

            // settings-section: Your assistants
            Column {
                width: parent.width
                spacing: 10

                Heading {
                    objectName: "assistantsHeading"
                    px: Theme.em82
                    color: Theme.textDim
                    font.capitalization: Font.AllUppercase
                    font.letterSpacing: 0.48
                    text: "Your assistants"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                MutedText {
                    objectName: "noOwnAssistants"
                    width: parent.width
                    visible: settings.assistants.count === 0
                    px: Theme.em85
                    text: settings.noAssistantsText
                }

                Column {
                    objectName: "ownAssistantList"
                    width: parent.width
                    spacing: 8
                    visible: settings.assistants.count > 0

                    Repeater {
                        model: settings.assistants

                        delegate: OwnAssistantRow {
                            required name
                            required status
                            required property var record

                            width: parent ? parent.width : 0
                            onEditClicked: {
                                window.shownEditing = record;
                                window.editing = record;
                            }
                            onDeleteClicked: confirm.askFor(settings.deleteQuestion(name), record.id)
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm

        property string assistantId

        function askFor(text, id) {
            assistantId = id;
            confirm.question = text;
            open();
        }

        onAccepted: settings.deleteAssistant(assistantId)
    }

    backdropContent: [
        ModalLoader {
            id: editLoader

            objectName: "editWindowLoader"
            when: window.editing !== null

            url: Qt.resolvedUrl("../assistant/AssistantWindow.qml")
            initial: () => ({
                    "assistant": Qt.binding(() => window.shownEditing),
                    "session": Qt.binding(() => window.session),
                    "backend": Qt.binding(() => window.backend),
                    "initialTab": "settings",
                    "opener": settings
                })
        }
    ]

    Connections {
        target: editLoader.item

        function onClose() {
            window.editing = null;
        }
    }
}
