import QtQuick
import QtQuick.Templates as T
import Velmora

// A slim scroll bar for lists and scrolling bodies; shown only when there is something to scroll.
T.ScrollBar {
    id: bar

    implicitWidth: 6
    implicitHeight: 6
    padding: 1
    visible: size < 0.999
    minimumSize: 0.1

    contentItem: Rectangle {
        implicitWidth: 4
        implicitHeight: 4
        radius: 2
        color: Theme.borderStrong
        opacity: bar.active || bar.hovered ? 1 : 0.6
    }
}
