import QtQuick
import QtQuick.Templates as T
import Velmora

// A caption over a one-line field in the assistant window's settings form; a click on the
// caption puts the cursor in the field.
Column {
    id: field

    property alias label: caption.text
    property alias text: input.text
    property alias input: input

    signal edited(string text)

    spacing: 5

    UiText {
        id: caption

        width: parent.width
        px: Theme.em82
        font.weight: Font.DemiBold
        color: Theme.textDim

        MouseArea {
            anchors.fill: parent
            onClicked: input.forceActiveFocus()
        }
    }

    T.TextField {
        id: input

        width: parent.width
        height: 33
        leftPadding: 11
        rightPadding: 11
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        font.family: Theme.bodyFamily
        font.pixelSize: Math.round(Theme.em74)
        color: Theme.text
        selectionColor: Theme.purple
        selectedTextColor: Theme.white
        selectByMouse: true
        Accessible.name: caption.text
        onTextChanged: field.edited(text)

        background: Rectangle {
            radius: Theme.rSm
            color: Theme.surface
            border.width: 1
            border.color: Theme.borderStrong
        }
    }
}
