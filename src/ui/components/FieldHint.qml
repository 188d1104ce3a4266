import QtQuick
import QtQuick.Templates as T
import Velmora

// The standard hint at a form field that keeps the form from being submitted. Declare it inside
// the field; it shows as a bubble just below it, its arrow pointing up at the field, above all
// other content, while `text` is set, and reports when the user dismissed it.
T.Popup {
    id: hint

    property string text
    // Longer texts wrap at this width.
    property real maxTextWidth: 240

    signal dismissed()

    function sync() {
        if (text.length > 0)
            open();
        else
            close();
    }

    onTextChanged: sync()
    Component.onCompleted: sync()
    onClosed: if (text.length > 0) dismissed()

    x: 0
    // Room for the arrow between the field and the bubble.
    y: parent ? parent.height + 8 : 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 10
    leftPadding: 10
    rightPadding: 12
    focus: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    background: HintBackground {}

    contentItem: HintContent {
        text: hint.text
        maxTextWidth: hint.maxTextWidth
    }
}
