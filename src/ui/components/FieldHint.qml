import QtQuick
import QtQuick.Templates as T
import Velmora

// The standard hint at a form field that keeps the form from being submitted. Declare it inside
// the field; it shows below it while `text` is set and reports when the user dismissed it.
T.Popup {
    id: hint

    property string text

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
    y: parent ? parent.height + 8 : 0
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
                px: 12.5
                font.weight: Font.Bold
                color: Theme.bg
                text: "!"
            }
        }

        UiText {
            width: Math.min(implicitWidth, 260)
            anchors.verticalCenter: parent.verticalCenter
            px: 12.325
            wrapMode: Text.Wrap
            text: hint.text
        }
    }
}
