import QtQuick
import Velmora

// What a field hint says: an amber mark and the text, which wraps at `maxTextWidth`.
Row {
    id: content

    property string text
    property real maxTextWidth: 240

    objectName: "fieldHintContent"
    spacing: 8
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Rectangle {
        width: 18
        height: 18
        radius: 4
        color: Theme.amber
        anchors.verticalCenter: parent.verticalCenter

        UiText {
            anchors.centerIn: parent
            lineBox: 0
            px: Theme.hintMarkSize
            font.weight: Font.Bold
            color: Theme.bg
            text: "!"
        }
    }

    UiText {
        objectName: "fieldHintText"
        width: Math.min(implicitWidth, content.maxTextWidth)
        anchors.verticalCenter: parent.verticalCenter
        px: Theme.em85
        lineBox: 1.3
        wrapMode: Text.Wrap
        text: content.text
    }
}
