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

    background: Item {
        BoxShadow {
            anchors.fill: parent
            radius: Theme.rSm
            blur: 24
            offsetY: 8
            color: Theme.shadow
        }

        Rectangle {
            objectName: "fieldHintArrow"
            x: 18
            y: -5
            width: 10
            height: 10
            rotation: 45
            color: Theme.surfaceHover
            border.width: 1
            border.color: Theme.borderStrong
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.rSm
            color: Theme.surfaceHover
            border.width: 1
            border.color: Theme.borderStrong
        }

        // Hides the arrow's lower half behind the bubble's border line.
        Rectangle {
            x: 17
            y: 1
            width: 12
            height: 6
            color: Theme.surfaceHover
        }
    }

    contentItem: Row {
        objectName: "fieldHintContent"
        spacing: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: hint.text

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
            width: Math.min(implicitWidth, hint.maxTextWidth)
            anchors.verticalCenter: parent.verticalCenter
            px: Theme.em85
            lineBox: 1.3
            wrapMode: Text.Wrap
            text: hint.text
        }
    }
}
