import QtQuick
import Velmora

// The faint illustrations behind the sign-in card. Decoration only: no pointer input, nothing
// for assistive technology, and nothing at all in a narrow window.
Item {
    id: field

    // Top and left as shares of the screen, width in px, turn in degrees (clockwise).
    readonly property var pictures: [
        { key: "/assets/headphones-Cam83vOT.png", top: 0.08, left: 0.09, width: 92, turn: -8 },
        { key: "/assets/coding-Cwlb3IVo.png", top: 0.62, left: 0.06, width: 108, turn: 6 },
        { key: "/assets/desk-DdgrDsCU.png", top: 0.12, left: 0.82, width: 120, turn: 5 },
        { key: "/assets/pixel-BAP2ti8J.png", top: 0.68, left: 0.84, width: 84, turn: -4 },
        { key: "/assets/pixel-BAP2ti8J.png", top: 0.40, left: 0.03, width: 46, turn: 10 },
        { key: "/assets/writing-cYQuibtc.png", top: 0.82, left: 0.46, width: 96, turn: 4 }
    ]

    clip: true
    enabled: false
    visible: width > Theme.narrowWidth
    Accessible.ignored: true

    Repeater {
        model: field.pictures

        Image {
            required property var modelData

            x: field.width * modelData.left
            y: field.height * modelData.top
            width: modelData.width
            // The picture's natural height at this width.
            height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
            rotation: modelData.turn
            opacity: 0.1
            source: Theme.picture(modelData.key, sourceSize.width)
            // Decoded for the screen's pixels: faint as they are, more would show nothing more.
            sourceSize.width: Math.ceil(modelData.width * Screen.devicePixelRatio)
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            asynchronous: true
        }
    }
}
