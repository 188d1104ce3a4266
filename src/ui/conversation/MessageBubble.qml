import QtQuick
import Velmora

// The bubble of one message: the content as plain text, spaces and line breaks kept, long lines
// wrapped, selectable and copyable. User bubbles are purple with the small corner at the lower
// right; assistant bubbles are surfaces with it at the lower left.
Item {
    id: bubble

    property string text
    property bool user: false
    // The widest the bubble may be.
    property real maxWidth: 560

    readonly property real textPx: Theme.em93
    readonly property real lineHeight: textPx * 1.55

    implicitWidth: Math.min(maxWidth, Math.ceil(body.implicitWidth) + 30)
    implicitHeight: body.height + 22
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: fill

        anchors.fill: parent
        radius: Theme.rMd
        color: bubble.user ? Theme.purple : Theme.surface
        border.width: bubble.user ? 0 : 1
        border.color: Theme.border
    }

    // The tail corner: a quarter of a small-radius box over the big corner.
    Item {
        x: bubble.user ? parent.width - width : 0
        y: parent.height - height
        width: Theme.rMd
        height: Theme.rMd
        clip: true

        Rectangle {
            x: bubble.user ? -parent.width : 0
            y: -parent.height
            width: 2 * parent.width
            height: 2 * parent.height
            radius: Theme.rTail
            color: fill.color
            border.width: fill.border.width
            border.color: fill.border.color
        }
    }

    TextEdit {
        id: body

        objectName: "bubbleText"
        x: 15
        y: 11
        width: Math.min(implicitWidth, bubble.maxWidth - 30)
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        activeFocusOnPress: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.family: Theme.bodyFamily
        font.pixelSize: Math.round(bubble.textPx)
        color: bubble.user ? Theme.white : Theme.text
        selectionColor: bubble.user ? Theme.purpleDim : Theme.purple
        selectedTextColor: Theme.white
        text: bubble.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        TextLineHeight {
            document: body.textDocument
            lineHeight: bubble.lineHeight
        }
    }
}
