pragma Singleton
import QtQuick

// Icon shapes as SVG path data on a 24-unit grid, for Icon.
QtObject {
    readonly property string close: "M18 6 6 18M6 6l12 12"
    readonly property string chevronDown: "m6 9 6 6 6-6"
    readonly property string chevronUp: "m18 15-6-6-6 6"
}
