import QtQuick
import Velmora

// `modal-save-row`: "Save" ("Saving..." and disabled while saving) and the "Saved" confirmation.
Row {
    id: row

    property bool saving: false
    property bool saved: false

    signal saveClicked()

    spacing: 10
    height: 31

    BaseButton {
        id: button

        objectName: "saveButton"
        width: label.implicitWidth + 36
        height: 31
        enabled: !row.saving
        text: row.saving ? "Saving..." : "Save"
        onClicked: row.saveClicked()

        background: Rectangle {
            radius: Theme.rSm
            color: button.pointerOver ? Theme.purpleDim : Theme.purple
        }

        contentItem: UiText {
            id: label

            lineBox: 0
            px: Theme.em85
            font.weight: Font.DemiBold
            color: Theme.white
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: button.text
        }
    }

    UiText {
        objectName: "saveConfirm"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.saved
        lineBox: 0
        px: Theme.em82
        font.weight: Font.DemiBold
        color: Theme.greenLight
        text: "Saved"
    }
}
