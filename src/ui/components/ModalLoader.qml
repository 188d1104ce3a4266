import QtQuick

// Holds a modal window (a component whose root is a ModalFrame) while `when` is true. When `when`
// turns false the frame plays its exit motion first, and only then goes, with all its state.
//
// The window is either `sourceComponent`, or the file at `url`, made with `initial` (a function
// returning its initial properties, bindings among them). By address, a window and everything it
// uses are loaded when it is first shown; naming its type loads them with the file that holds the
// loader, for a window that may never open.
Loader {
    id: loader

    property bool when: false
    // True from the moment `when` turned false until the frame has gone.
    readonly property bool leaving: active && !when
    property url url
    property var initial: () => ({})

    active: false

    function sync() {
        if (when) {
            if (active && item && item.shown === false) {
                // It was on its way out: start afresh.
                active = false;
            }
            if (!active && url.toString() !== "")
                setSource(url, initial());
            active = true;
        } else if (active) {
            if (item && typeof item.leave === "function")
                item.leave();
            else
                active = false;
        }
    }

    function finishLeaving() {
        if (!when)
            active = false;
    }

    onWhenChanged: sync()
    Component.onCompleted: sync()

    Connections {
        target: loader.item
        ignoreUnknownSignals: true

        function onExitFinished() {
            // Not from inside the frame's own signal.
            Qt.callLater(loader.finishLeaving);
        }
    }
}
