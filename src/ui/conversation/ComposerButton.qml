import QtQuick
import Velmora

// A round button of the composer: 46 px, icon of 16 px centred. `primary` is the purple send
// button; the others are surfaces.
BaseButton {
    id: button

    property string iconPath
    property bool primary: false
    property color iconColor: primary ? Theme.white : Theme.textDim

    implicitWidth: 46
    implicitHeight: 46
    focusRadius: 23
    scale: primary && pointerOver ? 1.04 : 1

    Behavior on scale {
        EaseNumber { duration: Theme.transitionSm }
    }

    background: Rectangle {
        radius: width / 2
        color: button.primary ? (button.pointerOver ? Theme.purpleDim : Theme.purple)
                              : (button.pointerOver ? Theme.surfaceHover : Theme.surface)

        Behavior on color {
            EaseColor { duration: Theme.transitionLg }
        }
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            size: 16
            path: button.iconPath
            color: button.iconColor
        }
    }
}
