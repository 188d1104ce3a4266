import QtQuick
import Velmora

// FieldHint made of plain items, for screens that load no controls: declare it inside the field
// (and raise the field above its neighbours while `opened`). It shows as a bubble just below the
// field while `text` is set; Escape or a press anywhere outside it (which still goes on to
// whatever lies there) closes it, and it reports that the user dismissed it.
Item {
    id: hint

    property string text
    // Longer texts wrap at this width.
    property real maxTextWidth: 240
    readonly property bool opened: text.length > 0 && !closedByUser
    readonly property alias background: back
    readonly property alias contentItem: content
    property bool closedByUser: false

    signal dismissed()

    function dismiss() {
        if (!opened)
            return;
        closedByUser = true;
        dismissed();
    }

    onTextChanged: closedByUser = false

    objectName: "fieldHint"
    x: 0
    // Room for the arrow between the field and the bubble.
    y: parent ? parent.height + 8 : 0
    z: 1
    width: content.implicitWidth + 22
    height: content.implicitHeight + 20
    visible: opened

    // Presses on the bubble stay there, as on a popup.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: QtValue.AllButtons
    }

    HintBackground {
        id: back

        anchors.fill: parent
    }

    HintContent {
        id: content

        x: 10
        y: 10
        text: hint.text
        maxTextWidth: hint.maxTextWidth
    }

    Shortcut {
        sequences: ["Escape"]
        enabled: hint.opened
        onActivated: hint.dismiss()
    }

    // Over the whole window while open: sees every press first, and lets it through.
    MouseArea {
        parent: hint.opened && hint.Window.contentItem ? hint.Window.contentItem : hint
        anchors.fill: parent
        z: 1e6
        enabled: hint.opened
        visible: hint.opened
        acceptedButtons: QtValue.AllButtons
        onPressed: mouse => {
            mouse.accepted = false;
            const at = mapToItem(hint, mouse.x, mouse.y);
            if (!hint.contains(at))
                hint.dismiss();
        }
    }
}
