import QtQuick
import Velmora

// One task (`task-item`): its title and assistant, the status pill, the delete button and, when
// there is one, the output with its line breaks kept.
Rectangle {
    id: item

    property string title
    property string status
    property string statusText
    property string assistantName
    property string output

    signal deleteClicked()

    objectName: "taskItem"
    // Padding 14 x 16 inside a 1 px border.
    implicitHeight: content.implicitHeight + 30
    radius: Theme.rMd
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.ListItem
    Accessible.name: title

    Column {
        id: content

        x: 17
        y: 15
        width: item.width - 34

        Item {
            id: row

            width: parent.width
            implicitHeight: Math.max(left.implicitHeight, right.height)

            Column {
                id: left

                width: row.width - right.width - 12

                UiText {
                    objectName: "taskTitle"
                    width: parent.width
                    px: Theme.em92
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    text: item.title
                }

                UiText {
                    objectName: "taskAssistant"
                    width: parent.width
                    topPadding: 2 + halfLeading
                    px: Theme.em76
                    wrapMode: Text.Wrap
                    color: Theme.textDimmer
                    text: item.assistantName
                }
            }

            Row {
                id: right

                anchors.right: parent.right
                spacing: 8
                height: 24

                Rectangle {
                    id: pill

                    objectName: "statusPill"
                    readonly property bool done: item.status === "done"
                    readonly property bool inProgress: item.status === "in_progress"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillText.implicitWidth + 18
                    height: pillText.height + 6
                    radius: height / 2
                    color: done ? Theme.greenTint : inProgress ? Theme.amberTint : Theme.surfaceHover

                    UiText {
                        id: pillText

                        x: 9
                        y: 3
                        lineBox: 0
                        px: Theme.em70
                        font.weight: Font.Bold
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.3
                        color: pill.done ? Theme.greenLight : pill.inProgress ? Theme.amber : Theme.textDim
                        text: item.statusText
                    }
                }

                BaseButton {
                    id: deleteButton

                    objectName: "taskDelete"
                    width: 24
                    height: 24
                    text: "Delete task"
                    onClicked: item.deleteClicked()

                    background: Rectangle {
                        radius: Theme.rSm
                        color: deleteButton.pointerOver ? Theme.redTint : "transparent"
                    }

                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            size: 14
                            path: "M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2m3 0-1 14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2L4 6"
                            color: deleteButton.pointerOver ? Theme.red : Theme.textDimmer
                        }
                    }
                }
            }
        }

        Item {
            objectName: "taskOutput"
            visible: item.output.length > 0
            width: parent.width
            // 10 px above, the rule, 10 px inside, the text and the paragraph's own 1 em below.
            implicitHeight: 10 + 1 + 10 + outputText.height + 12.325

            Rectangle {
                y: 10
                width: parent.width
                height: 1
                color: Theme.border
            }

            UiText {
                id: outputText

                objectName: "taskOutputText"
                y: 21
                width: parent.width
                px: Theme.em85
                wrapMode: Text.Wrap
                color: Theme.textDim
                text: item.output
            }
        }
    }
}
