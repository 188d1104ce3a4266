import QtQuick
import Velmora

// One entry of the sidebar's navigation: an icon of 17 px and its text; a disabled entry shows
// "Soon" and the tooltip "Coming soon".
BaseButton {
    id: item

    property string iconPath
    property bool active: false
    readonly property bool soon: !enabled

    implicitWidth: 235
    implicitHeight: 33
    leftPadding: 10
    rightPadding: 10
    disabledOpacity: Theme.sidebarDisabledOpacity
    focusRadius: Theme.rSm
    Accessible.role: Accessible.PageTab
    Accessible.selected: active
    Accessible.description: soon ? "Coming soon" : ""

    // Disabled buttons get no hover events; the tooltip needs them.
    HoverHandler {
        id: soonHover

        enabled: item.soon
    }

    PlainToolTip {
        objectName: "soonTip"
        target: item
        visible: item.soon && soonHover.hovered
        text: "Coming soon"
        x: 10
    }

    background: Rectangle {
        radius: Theme.rSm
        color: item.active ? Theme.navActive : item.pointerOver ? Theme.surface : "transparent"

        Behavior on color {
            EaseColor { duration: Theme.transitionMd }
        }
    }

    contentItem: Item {
        Icon {
            id: glyph

            anchors.verticalCenter: parent.verticalCenter
            size: 17
            path: item.iconPath
            color: item.active ? Theme.purpleLight : label.color
        }

        UiText {
            id: label

            anchors.left: glyph.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            px: Theme.em88
            lineBox: 0
            font.weight: Font.Medium
            color: item.active || item.pointerOver ? Theme.text : Theme.textDim
            text: item.text

            Behavior on color {
                EaseColor { duration: Theme.transitionMd }
            }
        }

        Rectangle {
            objectName: "soonTag"
            visible: item.soon
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: soonText.implicitWidth + 14
            height: 14
            radius: height / 2
            color: Theme.surface
            border.width: 1
            border.color: Theme.border

            UiText {
                id: soonText

                anchors.centerIn: parent
                px: Theme.em60
                lineBox: 0
                font.weight: Font.Bold
                color: Theme.textDimmer
                text: "Soon"
            }
        }
    }
}
