import QtQuick
import Velmora

// The close button of the modal windows: a close cross of 18 px on a 30 px square.
BaseButton {
    id: control

    implicitWidth: 30
    implicitHeight: 30
    text: "Close"

    background: Rectangle {
        radius: Theme.rSm
        color: control.pointerOver ? Theme.surfaceHover : Theme.surface
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            size: 18
            strokeWidth: 2.2
            path: Icons.close
            color: Theme.textDim
        }
    }
}
