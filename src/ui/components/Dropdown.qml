import QtQuick
import QtQuick.Templates as T
import Velmora

// The program's single-choice list. It never changes `value` itself: the owner stores the value
// reported by `change` and passes it back.
Item {
    id: dropdown

    property string value
    // Ordered list of { value, label }.
    property var options: []
    // Shown when no option has `value`; "Select..." when left empty.
    property string placeholder
    // 0.9 em of the surroundings.
    property real textSize: Theme.em90
    readonly property bool open: popup.visible
    readonly property int selectedIndex: {
        const list = options || [];
        for (let i = 0; i < list.length; ++i) {
            if (list[i].value === value)
                return i;
        }
        return -1;
    }
    readonly property bool showsPlaceholder: selectedIndex < 0

    // Called with the picked option's value, also when it is the value already chosen.
    signal change(string value)

    function toggle() {
        if (popup.visible)
            popup.close();
        else
            popup.open();
    }

    implicitWidth: 170
    implicitHeight: trigger.implicitHeight

    BaseButton {
        id: trigger

        objectName: "dropdownTrigger"
        anchors.fill: parent
        implicitHeight: Math.max(14, Math.ceil(dropdown.textSize * Theme.controlLineHeight)) + 20
        leftPadding: 12
        rightPadding: 12
        Accessible.role: Accessible.ComboBox
        Accessible.name: valueText.text
        onClicked: dropdown.toggle()

        background: Rectangle {
            radius: Theme.rSm
            // While open the list's overlay takes the pointer: the trigger hears no leave then.
            color: trigger.pointerOver && !dropdown.open ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: dropdown.open ? Theme.purple : Theme.borderStrong

            Behavior on color {
                EaseColor { duration: Theme.transitionLg }
            }
        }

        contentItem: Item {
            UiText {
                id: valueText

                anchors.left: parent.left
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                lineBox: 0
                px: dropdown.textSize
                elide: Text.ElideRight
                maximumLineCount: 1
                color: dropdown.showsPlaceholder ? Theme.textDimmer : Theme.text
                text: dropdown.showsPlaceholder
                      ? (dropdown.placeholder.length > 0 ? dropdown.placeholder : "Select...")
                      : dropdown.options[dropdown.selectedIndex].label
            }

            Icon {
                id: chevron

                objectName: "dropdownChevron"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                path: Icons.chevronDown
                color: Theme.textDim
                rotation: dropdown.open ? 180 : 0

                Behavior on rotation {
                    EaseNumber { duration: Theme.transitionLg }
                }
            }
        }
    }

    // Escape anywhere in the window, only while open.
    Shortcut {
        sequence: "Escape"
        enabled: dropdown.open
        context: QtValue.WindowShortcut
        onActivated: popup.close()
    }

    T.Popup {
        id: popup

        objectName: "dropdownList"
        y: dropdown.height + 6
        width: dropdown.width
        padding: 7
        implicitHeight: Math.min(list.contentHeight + 2 * padding, 240)
        // Watches the whole window only while open: a press outside the dropdown (trigger and
        // list are inside) closes it.
        closePolicy: T.Popup.CloseOnPressOutsideParent

        background: Item {
            BoxShadow {
                anchors.fill: parent
                radius: Theme.rMd
                blur: 32
                offsetY: 12
                color: Theme.shadow
            }

            Rectangle {
                anchors.fill: parent
                radius: Theme.rMd
                color: Theme.bgElevated
                border.width: 1
                border.color: Theme.borderStrong
            }
        }

        contentItem: ListView {
            id: list

            implicitHeight: contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dropdown.options
            Accessible.role: Accessible.List
            T.ScrollBar.vertical: ThinScrollBar {}

            delegate: BaseButton {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: index === dropdown.selectedIndex

                objectName: "dropdownItem"
                width: ListView.view.width
                implicitHeight: 16 + dropdown.textSize * Theme.bodyLineHeight
                leftPadding: 10
                rightPadding: 10
                focusRadius: Theme.rEntry
                text: modelData.label
                Accessible.role: Accessible.ListItem
                Accessible.selectable: true
                Accessible.selected: selected
                onClicked: {
                    popup.close();
                    dropdown.change(modelData.value);
                }

                background: Rectangle {
                    radius: Theme.rEntry
                    color: entry.selected ? Theme.purpleTint
                                          : entry.pointerOver ? Theme.surfaceHover : "transparent"
                }

                contentItem: UiText {
                    px: dropdown.textSize
                    lineBox: 0
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: entry.selected ? Theme.purpleLight : Theme.text
                    font.weight: entry.selected ? Font.DemiBold : Font.Normal
                    text: entry.modelData.label
                }
            }
        }
    }
}
