import QtQuick
import QtQuick.Shapes
import Velmora

// The mascot reading an open book. Each time it is shown it plays once: the mascot tilts and
// stretches a little while the loose page turns, then it holds still.
Item {
    id: scene

    // Plays only while the window shows it.
    property bool live: true

    objectName: "readingScene"

    // A rounded rectangle with its own radius per corner (top left, top right, bottom right,
    // bottom left), as SVG path data.
    function roundedPath(w, h, tl, tr, br, bl) {
        return "M" + tl + " 0H" + (w - tr) + "A" + tr + " " + tr + " 0 0 1 " + w + " " + tr
             + "V" + (h - br) + "A" + br + " " + br + " 0 0 1 " + (w - br) + " " + h
             + "H" + bl + "A" + bl + " " + bl + " 0 0 1 0 " + (h - bl)
             + "V" + tl + "A" + tl + " " + tl + " 0 0 1 " + tl + " 0Z";
    }

    Image {
        id: mascot

        objectName: "readingGhost"
        anchors.fill: parent
        source: Theme.picture(Theme.mascotKey, sourceSize.width)
        sourceSize.width: Math.ceil(width * 2)
        sourceSize.height: Math.ceil(height * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        Accessible.ignored: true
        transform: [
            Scale {
                id: stretch

                origin.x: mascot.width / 2
                origin.y: mascot.height
                yScale: 1
            },
            Rotation {
                id: tilt

                origin.x: mascot.width / 2
                origin.y: mascot.height
                angle: 0
            }
        ]
    }

    Item {
        id: book

        objectName: "readingBook"
        x: Math.round(parent.width * 0.2)
        y: Math.round(parent.height * 0.5)
        width: Math.round(parent.width * 0.6)
        height: Math.round(parent.height * 0.32)

        BoxShadow {
            anchors.fill: parent
            radius: 6
            blur: 6
            offsetY: 3
            color: Theme.bookShadow
        }

        BookPage {
            objectName: "readingPageLeft"
            width: book.width / 2 - 1
            height: book.height
            corners: [6, 2, 2, 6]
        }

        BookPage {
            objectName: "readingPageRight"
            x: book.width / 2 + 1
            width: book.width / 2 - 1
            height: book.height
            corners: [2, 6, 6, 2]
        }

        Rectangle {
            objectName: "readingSpine"
            x: book.width / 2 - 1
            width: 2
            height: book.height
            color: Theme.bookSpine
        }

        BookPage {
            id: flip

            objectName: "readingPageFlip"
            x: book.width / 2
            width: book.width / 2
            height: book.height
            corners: [2, 6, 6, 2]
            paper: Theme.white
            transform: Scale {
                id: turn

                origin.x: 0
                xScale: 1
            }
        }
    }

    SequentialAnimation {
        id: play

        objectName: "readingAnimation"
        running: scene.live
        ParallelAnimation {
            EaseNumber { target: tilt; property: "angle"; to: -3; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
            EaseNumber { target: stretch; property: "yScale"; to: 1.02; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
            EaseNumber { target: turn; property: "xScale"; to: 0.05; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
        }
        ParallelAnimation {
            EaseNumber { target: tilt; property: "angle"; to: 0; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
            EaseNumber { target: stretch; property: "yScale"; to: 1; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
            EaseNumber { target: turn; property: "xScale"; to: 1; duration: Theme.pageTurnDuration; curve: Theme.easeInOut }
        }
    }

    // A page of the book: paper with a border and ruled lines.
    component BookPage: Item {
        id: page

        property var corners: [2, 2, 2, 2]
        property color paper: Theme.bookPaper

        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            layer.smooth: true

            ShapePath {
                fillColor: page.paper
                strokeColor: Theme.bookBorder
                strokeWidth: 1
                PathSvg {
                    path: scene.roundedPath(page.width - 1, page.height - 1, page.corners[0],
                                            page.corners[1], page.corners[2], page.corners[3])
                }
            }
        }

        // Bands every 16 % of the area: clear for 12 %, a line for 4 %.
        Item {
            x: page.width * 0.14
            y: page.height * 0.18
            width: page.width * 0.72
            height: page.height * 0.64
            opacity: 0.7

            Repeater {
                model: 6

                Rectangle {
                    required property int index

                    y: parent.height * (0.16 * index + 0.12)
                    width: parent.width
                    height: Math.max(1, parent.height * 0.04)
                    color: Theme.bookBorder
                }
            }
        }
    }
}
