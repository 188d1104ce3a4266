pragma Singleton
import QtQuick

// The design tokens of the one dark look: colours, radii, curves, type and the shared rules.
// Views cite these by name, never by value.
QtObject {
    // Colour tokens
    readonly property color purple: "#6366f1"
    readonly property color purpleLight: "#818cf8"
    readonly property color purpleDim: "#4f46e5"
    readonly property color green: "#10b981"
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
    readonly property real rFull: 999
    readonly property real rBrandTile: 9
    readonly property real rEntry: 8
    readonly property real rChatDelete: 6
    readonly property real rThumb: 5
    readonly property real rTail: 4

    // Curves, as Easing.BezierSpline control points
    readonly property var ease: [0.16, 1, 0.3, 1, 1, 1]
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    readonly property var easeInOut: [0.42, 0, 0.58, 1, 1, 1]
    readonly property var fade: [0.25, 0.1, 0.35, 1, 1, 1]
    readonly property int fadeDuration: 300

    // Type
    readonly property string bodyFamily: "Inter"
    readonly property string headingFamily: "Space Grotesk"
    readonly property real baseSize: 14.5
    readonly property real bodyLineHeight: 1.5
    // The line height that controls use ("normal" for Inter)
    readonly property real controlLineHeight: 1.21
    readonly property real controlTextSize: 13.33

    // Shared rules
    readonly property real disabledOpacity: 0.55
    readonly property real sidebarDisabledOpacity: 0.45
    // At this window width or less the sign-in decoration is not shown.
    readonly property real narrowWidth: 520

    // Text sizes are given in px; fractional sizes go through points.
    function pt(px) {
        return px * 0.75;
    }

    // The address of a stored document, e.g. asset("/assets/master-CDJwhBoJ.png").
    readonly property string resourceOrigin: "corvel://localhost"
    function asset(key) {
        return resourceOrigin + key;
    }
    readonly property string mascotKey: "/assets/master-CDJwhBoJ.png"
    readonly property string mascot: asset(mascotKey)
    // A picture (a PNG under /assets/) to be decoded at `px` px wide: the smallest of the stored
    // variants made at build time that is at least that wide, else the picture itself.
    readonly property var pictureWidths: [64, 128, 256]
    function picture(key, px) {
        for (const w of pictureWidths) {
            if (px <= w)
                return asset(key.replace(/\.png$/, "@" + w + ".png"));
        }
        return asset(key);
    }
}
