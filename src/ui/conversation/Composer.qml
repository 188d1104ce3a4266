import QtQuick
import Velmora

// The input row of a conversation: attach an image, refine the draft, type, send. It hands its
// owner each message (`sent`) and is disabled by the owner's `sending`.
Item {
    id: composer

    property BackendClient backend: null
    property bool sending: false
    // Variant values: the chat view's by default.
    property string placeholder: "Message Velmora..."
    property real maxWidth: 720
    property real sidePadding: 24
    property real topPadding: 14
    property real bottomPadding: 22
    readonly property alias controller: ctl
    readonly property alias field: field

    // The OutgoingMessage.
    signal sent(string content, string requestText)

    function focusField() {
        field.forceActiveFocus();
    }

    objectName: "composer"
    implicitHeight: (attachmentRow.visible ? attachmentRow.height : 0) + topPadding + 46 + bottomPadding

    ComposerController {
        id: ctl

        backend: composer.backend
        sending: composer.sending
        onSent: (content, requestText) => composer.sent(content, requestText)
    }

    // Made when first opened: by its address, so the dialogs module stays unloaded until then.
    Loader {
        id: picker

        function open() {
            if (!item)
                setSource(Qt.resolvedUrl("ImagePicker.qml"));
            if (item)
                item.open();
        }

        Connections {
            target: picker.item

            function onAccepted() {
                ctl.attach(picker.item.selectedFiles);
            }
        }
    }

    Item {
        id: attachmentRow

        objectName: "attachmentRow"
        visible: ctl.previewReady
        x: Math.round((parent.width - width) / 2)
        width: Math.min(composer.maxWidth, parent.width)
        height: 32

        Rectangle {
            objectName: "attachmentChip"
            x: composer.sidePadding
            width: chipRow.width + 20 + 2
            height: 32
            radius: height / 2
            color: Theme.surface
            border.width: 1
            border.color: Theme.borderStrong

            Row {
                id: chipRow

                x: 11
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                // The preview comes already cropped to a square with rounded corners.
                Image {
                    objectName: "attachmentThumb"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: ctl.previewUrl
                    fillMode: Image.PreserveAspectCrop
                    smooth: true
                    Accessible.ignored: true
                }

                UiText {
                    objectName: "attachmentName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 240)
                    px: Theme.em78
                    lineBox: 0
                    elide: Text.ElideMiddle
                    color: Theme.textDim
                    text: ctl.attachmentName
                }

                BaseButton {
                    id: removeButton

                    objectName: "removeAttachment"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 12
                    implicitHeight: 12
                    text: "Remove attachment"
                    focusRadius: 6
                    onClicked: ctl.removeAttachment()

                    background: Item {}

                    contentItem: Icon {
                        size: 12
                        path: Icons.close
                        color: removeButton.pointerOver ? Theme.red : Theme.textDimmer
                    }
                }
            }
        }
    }

    Item {
        id: inputRow

        x: Math.round((parent.width - width) / 2)
        y: (attachmentRow.visible ? attachmentRow.height : 0) + composer.topPadding
        width: Math.min(composer.maxWidth, parent.width)
        height: 46

        ComposerButton {
            id: attachButton

            objectName: "attachButton"
            x: composer.sidePadding
            text: "Add image"
            iconPath: Icons.plus
            enabled: !composer.sending
            onClicked: picker.open()
        }

        ComposerButton {
            id: wandButton

            objectName: "refineButton"
            x: attachButton.x + 46 + 8
            text: "Refine prompt"
            iconPath: Icons.wand
            iconColor: enabled ? Theme.purpleLight : Theme.textDim
            enabled: ctl.canRefine
            onClicked: {
                field.focus = false;
                ctl.refine();
            }

            PlainToolTip {
                objectName: "refineTip"
                target: wandButton
                visible: wandButton.hovered
                text: wandButton.text
                above: true
            }
        }

        // A text input that draws its own box: the controls module's field is not loaded for it.
        TextInput {
            id: field

            readonly property string placeholderText: composer.placeholder
            readonly property color placeholderTextColor: Theme.placeholder

            objectName: "composerField"
            x: wandButton.x + 46 + 8
            width: sendButton.x - 8 - x
            height: 46
            leftPadding: 18
            rightPadding: 18
            topPadding: 13
            bottomPadding: 13
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.bodyFamily
            font.pixelSize: Math.round(Theme.em95)
            color: Theme.text
            selectionColor: Theme.purple
            selectedTextColor: Theme.white
            enabled: !composer.sending && !ctl.refining
            text: ctl.refining ? "Refining..." : ctl.draft
            Accessible.name: composer.placeholder
            onTextEdited: ctl.draft = text
            onAccepted: ctl.send()
            Keys.onEnterPressed: ctl.send()

            selectByMouse: true
            cursorDelegate: TextCursor {}

            Rectangle {
                z: -1
                anchors.fill: parent
                radius: Theme.rLg
                color: field.activeFocus ? Theme.surfaceHover : Theme.surface
                border.width: 1
                border.color: field.activeFocus ? Theme.purple : Theme.borderStrong

                Behavior on color {
                    EaseColor { duration: Theme.transitionXl }
                }
                Behavior on border.color {
                    EaseColor { duration: Theme.transitionXl }
                }

                Text {
                    objectName: "composerPlaceholder"
                    x: field.leftPadding
                    width: parent.width - field.leftPadding - field.rightPadding
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    visible: field.length === 0 && field.preeditText.length === 0
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font: field.font
                    color: field.placeholderTextColor
                    text: field.placeholderText
                }
            }
        }

        ComposerButton {
            id: sendButton

            objectName: "sendButton"
            x: parent.width - composer.sidePadding - 46
            primary: true
            text: "Send"
            iconPath: Icons.send
            enabled: ctl.canSend
            onClicked: ctl.send()
        }
    }
}
