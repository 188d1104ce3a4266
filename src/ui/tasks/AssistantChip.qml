import QtQuick
import Velmora

// One assistant of the workforce (`assistant-chip`): a click opens its window on the chat tab,
// the gear in the corner opens it on its settings or knowledge tab.
BaseButton {
    id: chip

    property string name
    property string category
    property string purpose

    // The gear was clicked; the click does not also count as a click on the chip.
    signal settingsClicked()

    objectName: "assistantChip"
    // Padding 14 inside a 1 px border.
    implicitHeight: body.implicitHeight + 30
    focusRadius: Theme.rMd
    text: chip.name
    Accessible.role: Accessible.Button

    transform: Translate {
        y: chip.pointerOver || gearButton.pointerOver ? -2 : 0

        Behavior on y {
            EaseNumber { duration: Theme.transitionXl }
        }
    }

    background: Rectangle {
        radius: Theme.rMd
        color: Theme.surface
        border.width: 1
        border.color: chip.pointerOver || gearButton.pointerOver ? Theme.borderStrong : Theme.border

        Behavior on border.color {
            EaseColor { duration: Theme.transitionXl }
        }
    }

    contentItem: Item {
        Column {
            id: body

            x: 15
            y: 15
            width: chip.width - 30

            UiText {
                objectName: "chipName"
                width: parent.width
                rightPadding: 32
                px: Theme.em92
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                text: chip.name
            }

            // The name's 4 px below; without a tag the purpose's 6 px above take its place.
            Item { width: 1; height: 4; visible: chip.category.length > 0 }

            CategoryTag {
                objectName: "chipCategory"
                visible: chip.category.length > 0
                text: chip.category
            }

            Item { width: 1; height: 6 }

            UiText {
                objectName: "chipPurpose"
                width: parent.width
                px: Theme.em80
                wrapMode: Text.Wrap
                color: Theme.textDim
                text: chip.purpose.length > 0 ? chip.purpose : "No description."
            }
        }

        BaseButton {
            id: gearButton

            objectName: "chipSettings"
            x: chip.width - width - 11
            y: 11
            width: 30
            height: 30
            text: chip.name + " settings"
            onClicked: chip.settingsClicked()

            background: Rectangle {
                radius: Theme.rSm
                color: gearButton.pointerOver ? Theme.purpleTint : Theme.surfaceHover

                Behavior on color {
                    EaseColor { duration: Theme.transitionMd }
                }
            }

            contentItem: Item {
                GearIcon {
                    anchors.centerIn: parent
                    size: 16
                    color: gearButton.pointerOver ? Theme.purpleLight : Theme.textDimmer
                }
            }
        }
    }
}
