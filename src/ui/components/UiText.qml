import QtQuick
import Velmora

// Text in the body family. `px` is the size in CSS pixels; `lineBox` the line height as a
// multiple of it (1.5 for body text; 0 keeps the font's own, as controls show it).
Text {
    property real px: Theme.baseSize
    property real lineBox: Theme.bodyLineHeight
    // The font engine takes whole pixel sizes only; fractional sizes round to the nearest.
    readonly property int pixelSize: Math.round(px)
    // Glyphs sit in the middle of a line box that is taller than the font, as on the web. Only
    // once the font has its size: measured at the default size first, it would load a font
    // engine that no text shows.
    readonly property real halfLeading: lineBox > 0 && font.pixelSize === pixelSize
                                        ? LineBox.halfLeading(font, lineHeight) : 0

    font.family: Theme.bodyFamily
    font.pixelSize: pixelSize
    color: Theme.text
    textFormat: Text.PlainText
    lineHeightMode: lineBox > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: lineBox > 0 ? px * lineBox : 1
    topPadding: halfLeading
    bottomPadding: -halfLeading
    // Whole pixels, so that boxes laid out below it keep crisp edges.
    height: Math.round(implicitHeight)
}
