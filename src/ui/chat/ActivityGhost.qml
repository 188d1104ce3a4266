import QtQuick
import Velmora

// The animated picture of the welcome: five frames in a cycle, a new one every 3600 ms. Image
// frames bob; the reading scene holds still. Nothing runs while the window is hidden.
Item {
    id: ghost

    property real size: 120
    // Decoded at the size shown, on a display of up to twice the density.
    readonly property var frames: [Theme.mascotKey, "/assets/desk-DdgrDsCU.png", "",
                                   "/assets/headphones-Cam83vOT.png", "/assets/writing-cYQuibtc.png"]
    // The frame on screen, 0 to 4 (frame 3 of the cycle, index 2, is the reading scene).
    property int frame: 0
    readonly property bool reading: frame === 2
    // Shown in a window that is on screen.
    readonly property bool live: visible && Window.window !== null && Window.window.visible
                                 && Window.window.visibility !== Window.Minimized
                                 && Window.window.visibility !== Window.Hidden

    objectName: "activityGhost"
    width: size
    height: size
    Accessible.ignored: true

    Timer {
        id: cycle

        objectName: "ghostCycle"
        interval: Theme.ghostFrameInterval
        repeat: true
        running: ghost.live
        onTriggered: change.restart()
    }

    SequentialAnimation {
        id: change

        ParallelAnimation {
            EaseNumber { target: holder; property: "opacity"; to: 0; duration: Theme.ghostChangeDuration; curve: Theme.easeInOut }
            EaseNumber { target: holder; property: "scale"; to: 0.92; duration: Theme.ghostChangeDuration; curve: Theme.easeInOut }
        }
        ScriptAction { script: ghost.frame = (ghost.frame + 1) % 5 }
        ParallelAnimation {
            EaseNumber { target: holder; property: "opacity"; to: 1; duration: Theme.ghostChangeDuration; curve: Theme.easeInOut }
            EaseNumber { target: holder; property: "scale"; to: 1; duration: Theme.ghostChangeDuration; curve: Theme.easeInOut }
        }
    }

    Item {
        id: box

        width: ghost.size
        height: ghost.size
        transform: Translate {
            id: bob
        }

        BoxShadow {
            anchors.fill: parent
            blur: 20
            offsetY: 10
            color: Theme.ghostShadow
        }

        Item {
            id: holder

            objectName: "ghostFrame"
            anchors.fill: parent

            Image {
                objectName: "ghostImage"
                anchors.fill: parent
                visible: !ghost.reading
                source: ghost.reading ? "" : Theme.picture(ghost.frames[ghost.frame], Math.ceil(ghost.size * 2))
                sourceSize.width: Math.ceil(width * 2)
                sourceSize.height: Math.ceil(height * 2)
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                asynchronous: true
            }

            // The reading scene comes by its address: named here, it would compile with every
            // start that shows the welcome, seconds before the cycle reaches it.
            Loader {
                anchors.fill: parent
                active: ghost.reading
                Component.onCompleted: setSource(Qt.resolvedUrl("ReadingScene.qml"), {
                    "live": Qt.binding(() => ghost.live)
                })
            }
        }
    }

    // Up 6 px and back every 2.6 s on image frames; settles at rest for the reading scene.
    SequentialAnimation {
        id: bobbing

        objectName: "ghostBob"
        running: ghost.live && !ghost.reading
        loops: Animation.Infinite
        EaseNumber { target: bob; property: "y"; to: -6; duration: Theme.ghostBobDuration; curve: Theme.easeInOut }
        EaseNumber { target: bob; property: "y"; to: 0; duration: Theme.ghostBobDuration; curve: Theme.easeInOut }
        onRunningChanged: if (!running) settle.restart()
    }

    EaseNumber {
        id: settle

        target: bob
        property: "y"
        to: 0
        duration: Theme.ghostChangeDuration
        curve: Theme.easeInOut
    }
}
