import QtQuick
import Velmora

// A button made of plain items (no controls module to load): hand pointer, 55 % opacity and no
// hover change while disabled, a visible ring for keyboard focus (it takes focus from Tab only),
// Space clicks on release, Enter and Return at once. Give it a `background`, which fills it, and
// a `contentItem`, which fills it inside its padding.
Item {
    id: control

    property string text
    property Item background
    property Item contentItem
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property real spacing: 0
    // A disabled button is never hovered (its pointer area still hears the pointer).
    readonly property bool hovered: enabled && pointer.containsMouse
    readonly property bool pressed: pointer.containsPress || keyDown
    readonly property bool pointerOver: hovered
    // It takes focus from the keyboard only, so focus is always worth showing.
    readonly property bool visualFocus: activeFocus
    property real focusRadius: Theme.rSm
    property real disabledOpacity: Theme.disabledOpacity
    property bool keyDown: false
    // The ring, made by its address the first time the button has the keyboard's focus: most
    // buttons never do, and a screen has many.
    property Item focusRing: null

    signal clicked()

    // The background fills the button, the content its box inside the padding.
    function place(item, z) {
        if (!item)
            return;
        item.parent = item === contentItem ? box : control;
        item.anchors.fill = item.parent;
        item.z = z;
    }

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    activeFocusOnTab: true
    opacity: enabled ? 1 : disabledOpacity
    onBackgroundChanged: place(background, -1)
    onContentItemChanged: place(contentItem, 0)
    onEnabledChanged: if (!enabled) keyDown = false
    onActiveFocusChanged: {
        if (!activeFocus)
            keyDown = false;
        else if (!focusRing)
            focusRing = Qt.createComponent(Qt.resolvedUrl("FocusRing.qml")).createObject(control, {
                "controlRadius": Qt.binding(() => control.focusRadius),
                "visible": Qt.binding(() => control.visualFocus)
            });
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (control.enabled) control.clicked()

    Keys.onPressed: event => {
        if (event.key === QtValue.Key_Return || event.key === QtValue.Key_Enter) {
            event.accepted = true;
            if (control.enabled)
                control.clicked();
        } else if (event.key === QtValue.Key_Space && !event.isAutoRepeat) {
            event.accepted = true;
            control.keyDown = control.enabled;
        }
    }
    Keys.onReleased: event => {
        if (event.key !== QtValue.Key_Space || event.isAutoRepeat)
            return;
        event.accepted = true;
        if (control.keyDown) {
            control.keyDown = false;
            control.clicked();
        }
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: control.enabled ? QtValue.PointingHandCursor : QtValue.ArrowCursor
        onClicked: control.clicked()
    }

    // Over the pointer area: content may hold controls of its own.
    Item {
        id: box

        anchors.fill: parent
        anchors.leftMargin: control.leftPadding
        anchors.rightMargin: control.rightPadding
        anchors.topMargin: control.topPadding
        anchors.bottomMargin: control.bottomPadding
    }
}
