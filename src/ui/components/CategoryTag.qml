import QtQuick
import Velmora

// Shared text style `category-tag`: a small purple pill. It sits in a line of body text, as an
// inline block does: the line is 22 px high and the pill rests on its baseline.
Item {
    id: tag

    property alias text: label.text

    implicitWidth: pill.width
    implicitHeight: 22

    Rectangle {
        id: pill

        y: 3
        width: label.implicitWidth + 16
        height: label.height + 4
        radius: height / 2
        color: Theme.purpleTint

        UiText {
            id: label

            x: 8
            y: 2
            px: Theme.em68
            font.weight: Font.Bold
            color: Theme.purpleLight
        }
    }
}
