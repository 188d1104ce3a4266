import QtQuick
import QtQuick.Shapes
import Velmora

// A line drawing on a 24-unit grid (SVG path data from Icons), in the given colour, with round
// ends and joins.
Item {
    id: icon

    property string path
    property real size: 24
    property color color: Theme.textDim
    property real strokeWidth: 2

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        antialiasing: true
        // Multisampling for the GPU; the software renderer draws smooth lines by itself, and
        // would not update this layer inside another one (the modal card's).
        layer.enabled: icon.GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: icon.color
            strokeWidth: icon.strokeWidth * icon.size / 24
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            scale: Qt.size(icon.size / 24, icon.size / 24)
            PathSvg {
                path: icon.path
            }
        }
    }
}
