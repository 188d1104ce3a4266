import QtQuick
import QtQuick.Templates as T
import Velmora

// A text box of the assistant window: `rows` lines high, scrolling beyond them, with a
// placeholder while empty.
Rectangle {
    id: box

    property alias text: area.text
    property string placeholderText
    property alias area: area
    property int rows: 3
    property real px: Theme.em88
    property real padV: 10
    property real padH: 12
    // A line of the box as a browser lays out a text area: the font's normal line height.
    readonly property real lineHeight: Math.round(px * Theme.controlLineHeight)

    signal edited(string text)

    implicitHeight: Math.round(rows * lineHeight + 2 * padV + 2)
    radius: Theme.rSm
    color: Theme.surface
    border.width: 1
    border.color: Theme.borderStrong
    opacity: enabled ? 1 : 0.6

    Flickable {
        id: scroller

        anchors.fill: parent
        anchors.margins: 1
        contentWidth: width
        contentHeight: area.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        T.ScrollBar.vertical: ThinScrollBar {}

        function ensureVisible(r) {
            if (r.y < contentY)
                contentY = r.y;
            else if (r.y + r.height > contentY + height)
                contentY = r.y + r.height - height + box.padV;
        }

        T.TextArea {
            id: area

            width: scroller.width
            height: Math.max(implicitHeight, scroller.height)
            leftPadding: box.padH - 1
            rightPadding: box.padH - 1
            topPadding: box.padV
            bottomPadding: box.padV
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: Theme.bodyFamily
            font.pixelSize: Math.round(box.px)
            color: Theme.text
            selectionColor: Theme.purple
            selectedTextColor: Theme.white
            selectByMouse: true
            Accessible.description: box.placeholderText
            onTextChanged: box.edited(text)
            onCursorRectangleChanged: if (activeFocus) scroller.ensureVisible(cursorRectangle)

            UiText {
                objectName: "placeholder"
                x: area.leftPadding
                y: area.topPadding
                width: area.width - area.leftPadding - area.rightPadding
                visible: area.length === 0 && area.preeditText.length === 0
                lineBox: 0
                px: box.px
                wrapMode: Text.Wrap
                color: Theme.placeholder
                text: box.placeholderText
            }
        }
    }
}
