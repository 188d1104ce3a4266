import QtQuick
import QtQuick.Templates as T
import Velmora

// A text box of the assistant window that shows `rows` lines and scrolls beyond them.
Flickable {
    id: box

    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias area: area
    property int rows: 3
    property real px: 12.8
    property real padV: 10
    property real padH: 12
    property bool dimWhenDisabled: true

    signal edited(string text)

    implicitHeight: Math.round(rows * lineHeight + 2 * padV + 2)
    readonly property real lineHeight: Math.ceil(px * Theme.controlLineHeight)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    opacity: enabled || !dimWhenDisabled ? 1 : 0.6
    T.ScrollBar.vertical: ThinScrollBar {}

    T.TextArea.flickable: T.TextArea {
        id: area

        leftPadding: box.padH
        rightPadding: box.padH
        topPadding: box.padV
        bottomPadding: box.padV
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.family: Theme.bodyFamily
        font.pixelSize: Math.round(box.px)
        color: Theme.text
        placeholderTextColor: Theme.placeholder
        selectionColor: Theme.purple
        selectedTextColor: Theme.white
        selectByMouse: true
        onTextChanged: box.edited(text)

        background: Rectangle {
            radius: Theme.rSm
            color: Theme.surface
            border.width: 1
            border.color: Theme.borderStrong
        }
    }
}
