import QtQuick
import Velmora

// The ring 3 px around a control that has the keyboard's focus; show it while it does.
Rectangle {
    // The corner radius of the control it surrounds.
    property real controlRadius: Theme.rSm

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.purpleLight
    z: 10
}
