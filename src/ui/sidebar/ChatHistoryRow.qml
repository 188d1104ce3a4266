import QtQuick
import Velmora

// One saved chat in the sidebar: its title on one line and a delete button that shows only
// while the pointer is over the row.
Item {
    id: row

    required property string chatId
    required property string displayTitle
    required property int index
    property bool active: false

    signal selected(string chatId)
    signal deleteRequested(string chatId)

    objectName: "chatHistoryItem"
    width: ListView.view ? ListView.view.width : 235
    height: 32
    Accessible.role: Accessible.ListItem
    Accessible.name: displayTitle
    Accessible.selected: active

    HoverHandler {
        id: hover

        cursorShape: QtValue.PointingHandCursor
    }

    TapHandler {
        onTapped: row.selected(row.chatId)
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.rSm
        color: row.active ? Theme.surfaceHover : hover.hovered ? Theme.surface : "transparent"

        Behavior on color {
            EaseColor { duration: Theme.transitionMd }
        }
    }

    UiText {
        objectName: "chatTitle"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 20 - deleteButton.width - 6
        px: Theme.em85
        lineBox: 0
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        color: row.active || hover.hovered ? Theme.text : Theme.textDim
        text: row.displayTitle
    }

    BaseButton {
        id: deleteButton

        // The bin is drawn from the first time the button shows (hover or keyboard focus) on:
        // a list of chats need not draw one per row before.
        property bool shown: false

        objectName: "chatDelete"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 17
        implicitHeight: 17
        padding: 2
        focusRadius: Theme.rChatDelete
        text: "Delete chat"
        opacity: hover.hovered || visualFocus ? 1 : 0
        onClicked: row.deleteRequested(row.chatId)
        onOpacityChanged: if (opacity > 0) shown = true

        Behavior on opacity {
            EaseNumber { duration: Theme.transitionMd }
        }

        background: Item {}

        contentItem: Item {
            Loader {
                anchors.centerIn: parent
                active: deleteButton.shown

                sourceComponent: Icon {
                    objectName: "chatDeleteIcon"
                    size: 13
                    path: Icons.bin
                    color: deleteButton.pointerOver ? Theme.red : Theme.textDimmer
                }
            }
        }
    }
}
