import QtQuick
import Velmora

// The settings tab (`modal-settings`): the owner edits name, category, role, personality and
// purpose. No field is checked.
Item {
    id: tab

    required property AssistantWindowController controller

    objectName: "assistantSettingsTab"
    implicitHeight: column.implicitHeight + 38

    Column {
        id: column

        x: 20
        y: 18
        width: tab.width - 40
        spacing: 12

        AssistantFormField {
            objectName: "nameField"
            width: parent.width
            label: "Name"
            text: tab.controller.formName
            onEdited: value => tab.controller.formName = value
        }

        Column {
            width: parent.width
            spacing: 5

            UiText {
                width: parent.width
                px: Theme.em82
                font.weight: Font.DemiBold
                color: Theme.textDim
                text: "Category"

                MouseArea {
                    anchors.fill: parent
                    onClicked: categoryChoice.toggle()
                }
            }

            Dropdown {
                id: categoryChoice

                objectName: "categoryChoice"
                width: parent.width
                height: 34
                textSize: Theme.em74
                placeholder: "No category"
                value: tab.controller.formCategory
                options: tab.controller.categoryOptions
                onChange: value => tab.controller.formCategory = value
            }
        }

        AssistantFormField {
            objectName: "roleField"
            width: parent.width
            label: "Role"
            text: tab.controller.formRole
            onEdited: value => tab.controller.formRole = value
        }

        AssistantFormField {
            objectName: "personalityField"
            width: parent.width
            label: "Personality"
            text: tab.controller.formPersonality
            onEdited: value => tab.controller.formPersonality = value
        }

        Column {
            width: parent.width
            spacing: 5

            UiText {
                width: parent.width
                px: Theme.em82
                font.weight: Font.DemiBold
                color: Theme.textDim
                text: "Purpose"

                MouseArea {
                    anchors.fill: parent
                    onClicked: purposeBox.area.forceActiveFocus()
                }
            }

            AssistantTextBox {
                id: purposeBox

                objectName: "purposeBox"
                width: parent.width
                rows: 3
                px: Theme.em74
                padV: 9
                padH: 11
                text: tab.controller.formPurpose
                area.Accessible.name: "Purpose"
                onEdited: value => tab.controller.formPurpose = value
            }
        }

        SaveRow {
            objectName: "settingsSaveRow"
            saving: tab.controller.settingsSaving
            saved: tab.controller.settingsSaved
            onSaveClicked: tab.controller.saveSettings()
        }
    }
}
