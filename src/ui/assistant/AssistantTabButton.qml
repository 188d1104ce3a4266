import QtQuick
import Velmora

// A tab of the assistant window's tab bar: square lower corners, the current one on `--surface`.
BaseButton {
    id: tab

    property bool active: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 33
    Accessible.role: Accessible.PageTab
    Accessible.checkable: true
    Accessible.checked: active

    background: Item {
        clip: true

        Rectangle {
            width: parent.width
            height: parent.height + Theme.rSm
            radius: Theme.rSm
            color: tab.active ? Theme.surface : "transparent"
        }
    }

    contentItem: UiText {
        id: label

        lineBox: 0
        px: Theme.em85
        font.weight: Font.DemiBold
        color: tab.active ? Theme.text : Theme.textDim
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: tab.text
    }
}
