import QtQuick
import Velmora

// One of the user's own assistants in the settings window (`settings-assistant-row`).
Rectangle {
    id: row

    property string name
    property string status

    signal editClicked()
    signal deleteClicked()

    objectName: "ownAssistantRow"
    implicitHeight: 46
    radius: Theme.rSm
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    Row {
        id: left

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width - 24 - actions.width - 12)
        spacing: 8
        clip: true

        UiText {
            id: nameText

            objectName: "ownAssistantName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width - 24 - actions.width - 12 - tag.width - 8)
            px: Theme.em90
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
            text: row.name
        }

        Rectangle {
            id: tag

            objectName: "statusTag"
            readonly property bool published: row.status === "published"
            anchors.verticalCenter: parent.verticalCenter
            width: tagText.implicitWidth + 14
            height: tagText.height + 4
            radius: height / 2
            color: published ? Theme.greenTint : Theme.surfaceHover

            UiText {
                id: tagText

                x: 7
                y: 2
                lineBox: 0
                px: Theme.em65
                font.weight: Font.Bold
                color: tag.published ? Theme.greenLight : Theme.textDim
                // The stored word with the first letter of each word in upper case.
                text: row.status.replace(/(^|\s)(\S)/g, (m, space, first) => space + first.toUpperCase())
            }
        }
    }

    Row {
        id: actions

        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        BaseButton {
            id: editButton

            objectName: "editAssistant"
            width: editLabel.implicitWidth + 20
            height: editLabel.implicitHeight + 10
            text: "Edit " + row.name
            onClicked: row.editClicked()

            background: Rectangle {
                radius: Theme.rSm
                color: editButton.pointerOver ? Theme.purpleTint : "transparent"
            }

            contentItem: UiText {
                id: editLabel

                lineBox: 0
                px: Theme.em80
                font.weight: Font.DemiBold
                color: editButton.pointerOver ? Theme.purpleLight : Theme.textDim
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Edit"
            }
        }

        BaseButton {
            id: deleteButton

            objectName: "deleteAssistant"
            width: deleteLabel.implicitWidth + 20
            height: deleteLabel.implicitHeight + 10
            text: "Delete " + row.name
            onClicked: row.deleteClicked()

            background: Rectangle {
                radius: Theme.rSm
                color: deleteButton.pointerOver ? Theme.redTint : "transparent"
            }

            contentItem: UiText {
                id: deleteLabel

                lineBox: 0
                px: Theme.em80
                font.weight: Font.DemiBold
                color: Theme.red
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Delete"
            }
        }
    }
}
