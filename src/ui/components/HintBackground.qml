import QtQuick
import Velmora

// The bubble of a field hint: a raised box with an arrow at its top left, pointing up.
Item {
    BoxShadow {
        anchors.fill: parent
        radius: Theme.rSm
        blur: 24
        offsetY: 8
        color: Theme.shadow
    }

    Rectangle {
        objectName: "fieldHintArrow"
        x: 18
        y: -5
        width: 10
        height: 10
        rotation: 45
        color: Theme.surfaceHover
        border.width: 1
        border.color: Theme.borderStrong
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.rSm
        color: Theme.surfaceHover
        border.width: 1
        border.color: Theme.borderStrong
    }

    // Hides the arrow's lower half behind the bubble's border line.
    Rectangle {
        x: 17
        y: 1
        width: 12
        height: 6
        color: Theme.surfaceHover
    }
}
