import QtQuick
import Velmora

// Shared text style `category-tag`: a small purple pill.
Rectangle {
    id: tag

    property alias text: label.text

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.height + 4
    radius: height / 2
    color: Theme.purpleTint

    UiText {
        id: label

        x: 8
        y: 2
        px: 9.86
        font.weight: Font.Bold
        color: Theme.purpleLight
    }
}
