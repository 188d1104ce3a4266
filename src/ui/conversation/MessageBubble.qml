import QtQuick
import Velmora

// The bubble of one message: the content as plain text, spaces and line breaks kept, long lines
// wrapped, selectable and copyable. User bubbles are purple with the small corner at the lower
// right; assistant bubbles are surfaces with it at the lower left.
//
// A very long message is shown as several bubbles, one per piece, that stand one on top of the
// other as one: only the first has the top padding and corners, only the last the bottom ones.
//
// A Text lays the content out at a fraction of a TextEdit's cost (a text document, laid out
// again for its line height and its natural width), so the TextEdit is built only while the
// pointer rests on the bubble, for selecting, and goes when the pointer has left and nothing is
// selected.
Item {
    id: bubble

    property string text
    property bool user: false
    // The widest the bubble may be.
    property real maxWidth: 560
    // How long the pointer rests on the bubble before its text becomes selectable.
    property int selectDelay: 150
    // The first and the last piece of its message (a message shown whole is both).
    property bool first: true
    property bool last: true
    // Takes the whole width whatever its text, as the pieces of a long message do.
    property bool fullWidth: false

    readonly property real textPx: Theme.em93
    readonly property real lineHeight: textPx * 1.55
    readonly property bool selectable: editor.status === Loader.Ready
    // Half the room a line has beyond its glyphs: as a style sheet does, the glyphs stand in the
    // middle of their line. A Text puts that room below them, a TextEdit above them.
    readonly property real halfLeading: Math.max(0, (lineHeight - metrics.height) / 2)

    // A long text takes the whole width: its natural width would cost a second layout of it all.
    readonly property bool longText: fullWidth || text.length > 4000
    readonly property real topPadding: first ? 11 : 0
    readonly property real bottomPadding: last ? 11 : 0

    implicitWidth: longText ? maxWidth : Math.min(maxWidth, Math.ceil(body.implicitWidth) + 30)
    // Without the paddings between them, the lines of two pieces keep their pitch.
    implicitHeight: topPadding + body.height + bottomPadding
    width: implicitWidth
    height: implicitHeight

    // A piece's box reaches past the ends it joins, where its corners and border are cut off.
    Item {
        anchors.fill: parent
        clip: !bubble.first || !bubble.last

        Rectangle {
            id: fill

            readonly property real overTop: bubble.first ? 0 : Theme.rMd + 1
            readonly property real overBottom: bubble.last ? 0 : Theme.rMd + 1

            y: -overTop
            width: parent.width
            height: parent.height + overTop + overBottom
            radius: Theme.rMd
            color: bubble.user ? Theme.purple : Theme.surface
            border.width: bubble.user ? 0 : 1
            border.color: Theme.border
        }
    }

    // The tail corner: a quarter of a small-radius box over the big corner.
    Item {
        visible: bubble.last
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

    FontMetrics {
        id: metrics

        font: body.font
    }

    Text {
        id: body

        objectName: "bubbleText"
        x: 15
        y: bubble.topPadding + bubble.halfLeading
        width: bubble.longText ? bubble.maxWidth - 30 : Math.min(implicitWidth, bubble.maxWidth - 30)
        visible: !bubble.selectable
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: bubble.lineHeight
        font.family: Theme.bodyFamily
        font.pixelSize: Math.round(bubble.textPx)
        color: bubble.user ? Theme.white : Theme.text
        text: bubble.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    HoverHandler {
        id: hover

        cursorShape: QtValue.IBeamCursor
    }

    Timer {
        interval: bubble.selectDelay
        running: hover.hovered && !editor.active
        onTriggered: editor.active = true
    }

    Loader {
        id: editor

        x: body.x
        y: body.y - 2 * bubble.halfLeading
        width: body.width
        height: body.height
        active: false
        sourceComponent: TextEdit {
            id: edit

            objectName: "bubbleEdit"
            readOnly: true
            selectByMouse: true
            persistentSelection: false
            activeFocusOnPress: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: body.font
            color: body.color
            selectionColor: bubble.user ? Theme.purpleDim : Theme.purple
            selectedTextColor: Theme.white
            text: bubble.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            TextLineHeight {
                document: edit.textDocument
                lineHeight: bubble.lineHeight
            }
        }

        // Gone once the pointer has left and nothing is selected.
        readonly property bool needed: hover.hovered || (item !== null && item.selectedText.length > 0)
        function release() {
            if (!needed)
                active = false;
        }
        onNeededChanged: if (!needed) releaser.restart()
    }

    // Releases after the event that ended the need. A timer of the bubble's own, not Qt.callLater:
    // the call must go with the bubble when a list drops its row in the meantime.
    Timer {
        id: releaser

        interval: 0
        onTriggered: editor.release()
    }
}
