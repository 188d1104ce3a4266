import QtQuick
import Velmora

// The faint illustrations behind the sign-in card. Decoration only: no pointer input, nothing
// for assistive technology, and nothing at all in a narrow window.
Item {
    id: field

    // One picture (`name`: a PNG under /assets/): `topShare` and `leftShare` of the screen, the
    // width in px, the turn in degrees (clockwise). Written out rather than repeated over a list:
    // typed, their bindings compile, and no model stands between them and the screen.
    component Ghost: Image {
        required property string name
        required property real topShare
        required property real leftShare

        x: field.width * leftShare
        y: field.height * topShare
        // The picture's natural height at its width.
        height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
        opacity: 0.1
        source: Theme.picture("/assets/" + name + ".png", sourceSize.width)
        // Decoded for the screen's pixels: faint as they are, more would show nothing more.
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        asynchronous: true
    }

    clip: true
    enabled: false
    visible: width > Theme.narrowWidth
    Accessible.ignored: true

    Ghost { name: "headphones-Cam83vOT"; topShare: 0.08; leftShare: 0.09; width: 92; rotation: -8 }
    Ghost { name: "coding-Cwlb3IVo"; topShare: 0.62; leftShare: 0.06; width: 108; rotation: 6 }
    Ghost { name: "desk-DdgrDsCU"; topShare: 0.12; leftShare: 0.82; width: 120; rotation: 5 }
    Ghost { name: "pixel-BAP2ti8J"; topShare: 0.68; leftShare: 0.84; width: 84; rotation: -4 }
    Ghost { name: "pixel-BAP2ti8J"; topShare: 0.40; leftShare: 0.03; width: 46; rotation: 10 }
    Ghost { name: "writing-cYQuibtc"; topShare: 0.82; leftShare: 0.46; width: 96; rotation: 4 }
}
