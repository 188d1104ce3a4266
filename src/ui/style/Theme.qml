pragma Singleton
import QtQuick

QtObject {
    readonly property color bg: "#0b1120"
}
