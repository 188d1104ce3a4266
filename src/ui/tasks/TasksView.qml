import QtQuick
import QtQuick.Templates as T
import Velmora

// The tasks tab (`tasks-view`): the workforce as a strip of chips, the form that hands a task to
// one of them, and the newest tasks with their status and output. Everything is read anew each
// time the view is made; an assistant window opened from a chip lies over the whole window.
Item {
    id: view

    // The signed-in user: { id, email }.
    property var session
    property BackendClient backend: null
    readonly property alias controller: tasks
    // The assistant shown in the assistant window (null: none) and the tab it opens on.
    property var openAssistant: null
    property string openTab: "chat"
    // The window keeps showing its assistant while it plays its exit.
    property var shownAssistant: null
    readonly property alias windowLoader: windowLoader
    readonly property alias scroller: scroller

    function openWindow(assistant, tab) {
        view.openTab = tab;
        view.shownAssistant = assistant;
        view.openAssistant = assistant;
    }

    objectName: "tasksView"
    clip: true

    TasksController {
        id: tasks

        backend: view.backend
        userId: view.session ? view.session.id : ""

        onAssistantUpdated: assistant => {
            if (view.openAssistant && view.openAssistant.id === assistant.id) {
                view.openAssistant = assistant;
                view.shownAssistant = assistant;
            }
        }
    }

    Component.onCompleted: tasks.load()

    Connections {
        target: tasks

        // The required field's notice points at the field.
        function onRequiredHintChanged() {
            if (tasks.requiredHint.length > 0)
                taskField.forceActiveFocus();
        }
    }

    Flickable {
        id: scroller

        objectName: "tasksScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 40 + 80
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: ThinScrollBar {}

        Column {
            id: content

            x: Math.round((scroller.width - width) / 2)
            y: 40
            width: Math.max(0, Math.min(780, scroller.width - 56))

            // tasks-header
            Column {
                width: parent.width
                spacing: 6

                Heading {
                    objectName: "tasksHeading"
                    px: Theme.em140
                    text: "Tasks"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                UiText {
                    width: parent.width
                    px: Theme.em90
                    wrapMode: Text.Wrap
                    color: Theme.textDim
                    text: "Everything you've handed off to your assistants \u2014 submitted, in progress, and done."
                }
            }

            Item { width: 1; height: 26 }

            InlineError {
                objectName: "tasksError"
                width: parent.width
                visible: tasks.error.length > 0
                text: tasks.error
                bottomPadding: 14 - halfLeading
            }

            MutedText {
                objectName: "tasksLoading"
                width: parent.width
                visible: tasks.loading
                text: "Loading..."
            }

            MutedText {
                objectName: "noAssistants"
                width: parent.width
                visible: !tasks.loading && tasks.workforce.count === 0
                text: tasks.noAssistantsText
            }

            Column {
                id: sections

                objectName: "tasksSections"
                width: parent.width
                visible: !tasks.loading && tasks.workforce.count > 0

                // assistant-strip
                Item {
                    id: strip

                    objectName: "assistantStrip"
                    readonly property int columns: Math.max(1, Math.floor((width + 10) / 200))
                    readonly property real columnWidth: (width - 10 * (columns - 1)) / columns
                    // The tallest chip of each row sets the row's height, as in a grid.
                    property var rowHeights: []

                    function measure() {
                        const heights = [];
                        for (let i = 0; i < chips.count; ++i) {
                            const chip = chips.itemAt(i);
                            if (!chip)
                                continue;
                            const row = Math.floor(i / columns);
                            heights[row] = Math.max(heights[row] || 0, chip.implicitHeight);
                        }
                        rowHeights = heights;
                    }

                    function rowTop(row) {
                        let y = 0;
                        for (let r = 0; r < row; ++r)
                            y += (rowHeights[r] || 0) + 10;
                        return y;
                    }

                    width: parent.width
                    height: rowHeights.length > 0 ? rowTop(rowHeights.length) - 10 : 0
                    onColumnsChanged: Qt.callLater(measure)
                    onWidthChanged: Qt.callLater(measure)

                    transform: Translate {
                        id: stripShift
                    }

                    ParallelAnimation {
                        id: stripEntry

                        EaseNumber { target: strip; property: "opacity"; from: 0; to: 1; duration: Theme.stripDuration; curve: Theme.easeOut }
                        EaseNumber { target: stripShift; property: "y"; from: 8; to: 0; duration: Theme.stripDuration; curve: Theme.easeOut }
                    }

                    Connections {
                        target: sections

                        function onVisibleChanged() {
                            if (sections.visible)
                                stripEntry.restart();
                        }
                    }

                    Repeater {
                        id: chips

                        model: tasks.workforce
                        onItemAdded: Qt.callLater(strip.measure)
                        onItemRemoved: Qt.callLater(strip.measure)

                        delegate: AssistantChip {
                            required property int index
                            required name
                            required category
                            required purpose
                            required property string ownerId
                            required property var record
                            readonly property int row: Math.floor(index / strip.columns)

                            x: (index % strip.columns) * (strip.columnWidth + 10)
                            y: strip.rowTop(row)
                            width: strip.columnWidth
                            height: Math.max(implicitHeight, strip.rowHeights[row] || 0)
                            onImplicitHeightChanged: Qt.callLater(strip.measure)
                            onClicked: view.openWindow(record, "chat")
                            onSettingsClicked: view.openWindow(record, ownerId === tasks.userId ? "settings" : "knowledge")
                        }
                    }
                }

                Item { width: 1; height: 28 }

                // task-form
                Row {
                    id: form

                    objectName: "taskForm"
                    width: parent.width
                    height: 38
                    spacing: 8

                    Dropdown {
                        id: assistantChoice

                        objectName: "taskAssistantChoice"
                        width: 170
                        height: parent.height
                        value: tasks.chosenAssistant
                        options: tasks.assistantOptions
                        onChange: value => tasks.chosenAssistant = value
                    }

                    T.TextField {
                        id: taskField

                        objectName: "taskField"
                        width: parent.width - assistantChoice.width - submitButton.width - 2 * parent.spacing
                        height: parent.height
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 0
                        bottomPadding: 0
                        verticalAlignment: TextInput.AlignVCenter
                        font.family: Theme.bodyFamily
                        font.pixelSize: Math.round(Theme.em90)
                        color: Theme.text
                        placeholderText: "What should this assistant do?"
                        placeholderTextColor: Theme.placeholder
                        selectionColor: Theme.purple
                        selectedTextColor: Theme.white
                        selectByMouse: true
                        text: tasks.draft
                        Accessible.name: placeholderText
                        Accessible.description: tasks.requiredHint
                        onTextEdited: tasks.draft = text
                        onAccepted: tasks.submit()

                        background: Rectangle {
                            radius: Theme.rSm
                            color: Theme.surface
                            border.width: 1
                            border.color: taskField.activeFocus ? Theme.purple : Theme.borderStrong

                            Behavior on border.color {
                                EaseColor { duration: Theme.transitionLg }
                            }
                        }

                        // The templates draw no placeholder of their own.
                        UiText {
                            objectName: "taskFieldPlaceholder"
                            x: taskField.leftPadding
                            anchors.verticalCenter: parent.verticalCenter
                            width: taskField.width - taskField.leftPadding - taskField.rightPadding
                            visible: taskField.length === 0 && taskField.preeditText.length === 0
                            lineBox: 0
                            px: Theme.em90
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: taskField.placeholderTextColor
                            text: taskField.placeholderText
                        }

                        FieldHint {
                            objectName: "taskFieldHint"
                            text: tasks.requiredHint
                            onDismissed: tasks.clearRequiredHint()
                        }
                    }

                    BaseButton {
                        id: submitButton

                        objectName: "taskSubmit"
                        width: submitLabel.implicitWidth + 40
                        height: parent.height
                        enabled: !tasks.submitting
                        text: tasks.submitting ? "Submitting..." : "Submit"
                        onClicked: tasks.submit()

                        background: Rectangle {
                            radius: Theme.rSm
                            color: submitButton.pointerOver ? Theme.purpleDim : Theme.purple

                            Behavior on color {
                                EaseColor { duration: Theme.transitionLg }
                            }
                        }

                        contentItem: UiText {
                            id: submitLabel

                            lineBox: 0
                            px: Theme.em90
                            font.weight: Font.DemiBold
                            color: Theme.white
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: submitButton.text
                        }
                    }
                }

                Item { width: 1; height: 28 }

                // task-list
                MutedText {
                    objectName: "noTasks"
                    width: parent.width
                    visible: tasks.tasks.count === 0
                    text: "No tasks yet."
                }

                Loader {
                    id: listLoader

                    objectName: "taskListLoader"
                    width: parent.width
                    // A list that appears anew shows its rows at once; rows added later enter.
                    active: tasks.tasks.count > 0
                    visible: active

                    sourceComponent: ListView {
                        objectName: "taskList"
                        width: listLoader.width
                        height: contentHeight
                        implicitHeight: contentHeight
                        // The whole view scrolls; the list only lays out its rows.
                        interactive: false
                        currentIndex: -1
                        spacing: 8
                        // At most 50 rows: every delegate is kept, so none is made anew (and
                        // loses its motion) when the list grows or shrinks.
                        cacheBuffer: 1000000
                        model: tasks.tasks

                        delegate: TaskItem {
                            required property string taskId
                            required title
                            required status
                            required statusText
                            required assistantName
                            required output

                            width: listLoader.width
                            height: implicitHeight
                            onDeleteClicked: tasks.deleteTask(taskId)
                        }

                        add: Transition {
                            id: taskEntry

                            EaseNumber { property: "opacity"; from: 0; to: 1; duration: Theme.taskRowDuration; curve: Theme.easeOut }
                            // Qualified: inside an animation the bare attached value is its own, at 0.
                            EaseNumber { property: "y"; from: taskEntry.ViewTransition.destination.y + 8; to: taskEntry.ViewTransition.destination.y; duration: Theme.taskRowDuration; curve: Theme.easeOut }
                        }

                        // A removed row goes at once; the rows around it, and any row a load moves,
                        // glide to their new places.
                        displaced: Transition {
                            EaseNumber { property: "y"; duration: Theme.taskRowDuration; curve: Theme.easeOut }
                        }

                        move: Transition {
                            EaseNumber { property: "y"; duration: Theme.taskRowDuration; curve: Theme.easeOut }
                        }
                    }
                }

                Item { width: 1; height: 16 }

                BaseButton {
                    id: refreshButton

                    objectName: "refresh"
                    width: refreshLabel.implicitWidth + 28
                    height: 30
                    text: "Refresh"
                    onClicked: tasks.load()

                    background: Rectangle {
                        radius: Theme.rSm
                        color: refreshButton.pointerOver ? Theme.surface : "transparent"
                        border.width: 1
                        border.color: Theme.border

                        Behavior on color {
                            EaseColor { duration: Theme.transitionMd }
                        }
                    }

                    contentItem: UiText {
                        id: refreshLabel

                        lineBox: 0
                        px: Theme.em85
                        font.weight: Font.Medium
                        color: Theme.textDim
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: refreshButton.text
                    }
                }
            }
        }
    }

    ModalLoader {
        id: windowLoader

        objectName: "assistantWindowLoader"
        when: view.openAssistant !== null

        url: Qt.resolvedUrl("../assistant/AssistantWindow.qml")
        initial: () => ({
                "assistant": Qt.binding(() => view.shownAssistant),
                "session": Qt.binding(() => view.session),
                "backend": Qt.binding(() => view.backend),
                "initialTab": Qt.binding(() => view.openTab),
                "opener": tasks
            })
    }

    Connections {
        target: windowLoader.item

        function onClose() {
            view.openAssistant = null;
        }
    }
}
