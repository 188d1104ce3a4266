pragma Singleton
import QtQuick

// The design tokens of the one dark look: colours, radii, curves, type and the shared rules.
// Views cite these by name, never by value.
QtObject {
    // Colour tokens
    readonly property color purple: "#6366f1"
    readonly property color purpleLight: "#818cf8"
    readonly property color purpleDim: "#4f46e5"
    readonly property color greenLight: "#34d399"
    readonly property color bg: "#0b1120"
    readonly property color bgAlt: "#0e1626"
    readonly property color bgElevated: "#131b2e"
    readonly property color surface: "#161d33"
    readonly property color surfaceHover: "#1b2340"
    readonly property color border: "#1e2744"
    readonly property color borderStrong: "#2b3557"
    readonly property color text: "#f1f5f9"
    readonly property color textDim: "#9aa4bd"
    readonly property color textDimmer: "#6b7594"
    readonly property color purpleTint: "#1e2247"
    readonly property color greenTint: "#12291f"
    readonly property color amber: "#fbbf24"
    readonly property color amberTint: "#2c250f"
    readonly property color red: "#f87171"
    readonly property color redTint: "#2a1a1c"

    // Fixed colours outside the tokens
    readonly property color white: "#ffffff"
    readonly property color inlineError: "#f87171"
    readonly property color brandGlow: "#4d6366f1"
    readonly property color halo: "#126366f1"
    readonly property color navActive: "#1f6366f1"
    readonly property color shadow: "#66000000"
    readonly property color modalShadow: "#73000000"
    readonly property color ghostShadow: "#59000000"
    readonly property color bookShadow: "#4d000000"
    readonly property color backdrop: "#99050810"
    readonly property color bookPaper: "#f5f1e8"
    readonly property color bookBorder: "#d8cfb8"
    readonly property color bookSpine: "#c9bfa0"
    // Placeholders of text fields (the toolkit leaves their colour to us)
    readonly property color placeholder: textDimmer

    // Radius tokens and the fixed radii
    readonly property real rSm: 10
    readonly property real rMd: 16
    readonly property real rLg: 22
    readonly property real rBrandTile: 9
    readonly property real rEntry: 8
    readonly property real rChatDelete: 6
    readonly property real rTail: 4

    // Curves, as Easing.BezierSpline control points
    readonly property var ease: [0.16, 1, 0.3, 1, 1, 1]
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    readonly property var easeInOut: [0.42, 0, 0.58, 1, 1, 1]
    readonly property var fade: [0.25, 0.1, 0.35, 1, 1, 1]

    // Durations in ms. The transitions to a changed look (hover, focus, state), on `ease`:
    readonly property int transitionXs: 100
    readonly property int transitionSm: 120
    readonly property int transitionMd: 150
    readonly property int transitionLg: 180
    readonly property int transitionXl: 200
    readonly property int transitionXxl: 300
    // The entry and exit motions of the views:
    readonly property int fadeDuration: 300
    readonly property int authInDuration: 400
    readonly property int modalDuration: 220
    readonly property int chatRowDuration: 180
    readonly property int popoverDuration: 150
    readonly property int welcomeDuration: 350
    readonly property int messageEntryDuration: 220
    readonly property int modalMessageEntryDuration: 200
    readonly property int stripDuration: 300
    readonly property int taskRowDuration: 250
    readonly property int scrollDuration: 300
    // The endless and timed motions:
    readonly property int typingCycle: 1100
    readonly property int typingStagger: 150
    readonly property int spinDuration: 1100
    readonly property int ghostFrameInterval: 3600
    readonly property int ghostChangeDuration: 450
    readonly property int ghostBobDuration: 1300
    readonly property int pageTurnDuration: 900

    // Type
    readonly property string bodyFamily: "Inter"
    readonly property string headingFamily: "Space Grotesk"
    readonly property real baseSize: 14.5
    readonly property real bodyLineHeight: 1.5
    // The line height that controls use ("normal" for Inter)
    readonly property real controlLineHeight: 1.21
    readonly property real controlTextSize: 13.33
    // The type scale: the style sheet's sizes as steps of the base size, `emN` being N % of it
    // (em85 = 0.85 em = 12.3 px). Text sizes are cited by these names only.
    readonly property real em60: baseSize * 0.6
    readonly property real em65: baseSize * 0.65
    readonly property real em68: baseSize * 0.68
    readonly property real em70: baseSize * 0.7
    readonly property real em72: baseSize * 0.72
    readonly property real em74: baseSize * 0.74
    readonly property real em75: baseSize * 0.75
    readonly property real em76: baseSize * 0.76
    readonly property real em78: baseSize * 0.78
    readonly property real em80: baseSize * 0.8
    readonly property real em82: baseSize * 0.82
    readonly property real em85: baseSize * 0.85
    readonly property real em88: baseSize * 0.88
    readonly property real em90: baseSize * 0.9
    readonly property real em92: baseSize * 0.92
    // Stated as 13.5 px, which the glyphs round up to 14 (13.485 would give 13).
    readonly property real em93: 13.5
    readonly property real em95: baseSize * 0.95
    readonly property real em105: baseSize * 1.05
    readonly property real em110: baseSize * 1.1
    readonly property real em130: baseSize * 1.3
    readonly property real em140: baseSize * 1.4
    readonly property real em150: baseSize * 1.5
    // The mark of the field hint, a bubble of our own with no size in the style sheet.
    readonly property real hintMarkSize: 12.5

    // Shared rules
    readonly property real disabledOpacity: 0.55
    readonly property real sidebarDisabledOpacity: 0.45
    // At this window width or less the sign-in decoration is not shown.
    readonly property real narrowWidth: 520

    // The address of a stored document, e.g. asset("/assets/master-CDJwhBoJ.png").
    readonly property string resourceOrigin: "corvel://localhost"
    function asset(key) {
        return resourceOrigin + key;
    }
    readonly property string mascotKey: "/assets/master-CDJwhBoJ.png"
    readonly property string mascot: asset(mascotKey)
    // A picture (a PNG under /assets/) to be decoded at `px` px wide: the smallest of the stored
    // variants made at build time that is at least that wide, else the picture itself. Pictures
    // come through the program's image provider, which decodes them as PNG at the size shown.
    readonly property string pictureOrigin: "image://asset"
    readonly property var pictureWidths: [64, 128, 256]
    function picture(key, px) {
        for (const w of pictureWidths) {
            if (px <= w)
                return pictureOrigin + key.replace(/\.png$/, "@" + w + ".png");
        }
        return pictureOrigin + key;
    }
}
