import QtQuick
import QtQuick.Templates as T
import Velmora

// A blocking question with OK and Cancel over the whole window: nothing else takes input until
// one of them (or Escape, which cancels) answers it.
T.Popup {
    id: dialog

    property string question

    signal accepted()
    signal rejected()

    function ask(text) {
        question = text;
        open();
    }

    function answer(ok) {
        close();
        if (ok)
            accepted();
        else
            rejected();
    }

    objectName: "confirmDialog"
    parent: T.Overlay.overlay
    x: Math.round((parent ? parent.width - width : 0) / 2)
    y: Math.round((parent ? parent.height - height : 0) / 2)
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    padding: 20
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.NoAutoClose

    T.Overlay.modal: Rectangle {
        color: Theme.backdrop
    }

    background: Item {
        BoxShadow {
            anchors.fill: parent
            radius: Theme.rMd
            blur: 32
            offsetY: 12
            color: Theme.shadow
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.rMd
            color: Theme.bgElevated
            border.width: 1
            border.color: Theme.borderStrong
        }
    }

    contentItem: Column {
        spacing: 18
        Accessible.role: Accessible.AlertMessage
        Accessible.name: dialog.question

        UiText {
            objectName: "confirmQuestion"
            width: parent.width
            px: Theme.em90
            wrapMode: Text.Wrap
            text: dialog.question
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            BaseButton {
                id: cancelButton

                objectName: "confirmCancel"
                width: cancelLabel.implicitWidth + 28
                height: 32
                text: "Cancel"
                onClicked: dialog.answer(false)

                background: Rectangle {
                    radius: Theme.rSm
                    color: cancelButton.pointerOver ? Theme.surfaceHover : Theme.surface
                    border.width: 1
                    border.color: Theme.borderStrong
                }

                contentItem: UiText {
                    id: cancelLabel

                    lineBox: 0
                    px: Theme.em85
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: cancelButton.text
                }
            }

            BaseButton {
                id: okButton

                objectName: "confirmOk"
                width: Math.max(64, okLabel.implicitWidth + 28)
                height: 32
                text: "OK"
                onClicked: dialog.answer(true)

                background: Rectangle {
                    radius: Theme.rSm
                    color: okButton.pointerOver ? Theme.purpleDim : Theme.purple
                }

                contentItem: UiText {
                    id: okLabel

                    lineBox: 0
                    px: Theme.em85
                    font.weight: Font.DemiBold
                    color: Theme.white
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: okButton.text
                }
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened
        context: QtValue.WindowShortcut
        onActivated: dialog.answer(false)
    }
}
