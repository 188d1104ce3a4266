import QtQuick
import Velmora

// The small menu above the profile button: the e-mail, "Settings" and "Sign out". It enters
// from 6 px lower, from 0.98 of its size and from transparent, and leaves the same way.
Item {
    id: popover

    property bool open: false
    property string email

    signal settingsClicked()
    signal signOutClicked()

    // 0 closed, 1 open; the motion runs between them.
    property real shown: open ? 1 : 0

    objectName: "profilePopover"
    height: 112
    visible: shown > 0
    opacity: shown
    scale: 0.98 + 0.02 * shown
    transform: Translate {
        y: 6 * (1 - popover.shown)
    }

    Behavior on shown {
        EaseNumber { duration: Theme.popoverDuration; curve: Theme.easeOut }
    }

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

    // Presses inside never reach what lies below.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        x: 11
        y: 11
        width: parent.width - 22

        Item {
            width: parent.width
            height: emailText.height + 8 + 1

            UiText {
                id: emailText

                objectName: "popoverEmail"
                x: 6
                topPadding: 4 + halfLeading
                width: parent.width - 12
                px: Theme.em78
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textDimmer
                text: popover.email
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Item {
            width: 1
            height: 6
        }

        PopoverButton {
            objectName: "popoverSettings"
            width: parent.width
            text: "Settings"
            onClicked: popover.settingsClicked()
        }

        PopoverButton {
            objectName: "popoverSignOut"
            width: parent.width
            text: "Sign out"
            danger: true
            onClicked: popover.signOutClicked()
        }
    }

    component PopoverButton: BaseButton {
        id: button

        property bool danger: false

        height: 27
        leftPadding: 6
        rightPadding: 6
        focusRadius: Theme.rEntry

        background: Rectangle {
            radius: Theme.rEntry
            color: !button.pointerOver ? "transparent" : button.danger ? Theme.redTint : Theme.surfaceHover
        }

        contentItem: UiText {
            px: Theme.em85
            lineBox: 0
            font.weight: Font.Medium
            verticalAlignment: Text.AlignVCenter
            color: button.danger ? Theme.red : Theme.text
            text: button.text
        }
    }
}
