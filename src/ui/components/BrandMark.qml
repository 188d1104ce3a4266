import QtQuick
import Velmora

// The mascot tile that stands for the product, and for the AI beside its replies.
Item {
    id: mark

    property real size: 36
    // Turns without end (while a reply is awaited).
    property bool spin: false
    // A filled purple tile with the mascot inside; false shows the bare mascot.
    property bool background: true
    // Grows and tilts while the pointer is over it.
    property bool hoverEffect: true

    readonly property bool pointerOver: hover.hovered
    readonly property bool lifted: hoverEffect && hover.hovered
    // The glow's strength: there under the pointer.
    property real glow: pointerOver ? 1 : 0

    Behavior on glow {
        EaseNumber { duration: Theme.transitionXxl }
    }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    HoverHandler {
        id: hover
    }

    Item {
        id: tile

        readonly property real grown: tileScale.xScale
        readonly property real tilt: tileTilt.angle

        objectName: "brandTile"
        anchors.fill: parent
        transform: [
            Scale {
                id: tileScale

                origin.x: tile.width / 2
                origin.y: tile.height / 2
                xScale: mark.lifted ? 1.08 : 1
                yScale: xScale

                Behavior on xScale {
                    EaseNumber { duration: Theme.transitionXxl }
                }
            },
            Rotation {
                id: tileTilt

                origin.x: tile.width / 2
                origin.y: tile.height / 2
                angle: mark.lifted ? 8 : 0

                Behavior on angle {
                    EaseNumber { duration: Theme.transitionXxl }
                }
            }
        ]

        Item {
            id: spinner

            objectName: "brandSpinner"
            anchors.fill: parent

            NumberAnimation on rotation {
                running: mark.spin
                from: 0
                to: 360
                duration: Theme.spinDuration
                loops: Animation.Infinite
                onRunningChanged: if (!running) spinner.rotation = 0
            }

            // Built only while it shows: a mark stands beside every reply of a transcript.
            Loader {
                anchors.fill: parent
                active: mark.background && mark.glow > 0
                sourceComponent: BoxShadow {
                    objectName: "brandGlow"
                    radius: Theme.rBrandTile
                    blur: 20
                    color: Theme.brandGlow
                    opacity: mark.glow
                }
            }

            Rectangle {
                objectName: "brandFill"
                anchors.fill: parent
                visible: mark.background
                radius: Theme.rBrandTile
                color: Theme.purple
            }

            Image {
                objectName: "brandImage"
                anchors.centerIn: parent
                width: mark.size * (mark.background ? 0.58 : 1)
                height: width
                source: Theme.picture(Theme.mascotKey, sourceSize.width)
                sourceSize.width: Math.ceil(width * 2)
                sourceSize.height: Math.ceil(height * 2)
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                asynchronous: true
                Accessible.ignored: true
            }
        }
    }
}
