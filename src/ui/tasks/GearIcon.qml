import QtQuick
import QtQuick.Shapes
import Velmora

// The gear of the assistant chips on a 24-unit grid: a ring (radius 5 about the centre, stroke
// 4.6) and eight teeth (3 x 3.6, corners 0.9, top left at (10.5, 2.4)) at every 45 degrees.
Item {
    id: gear

    property real size: 16
    property color color: Theme.textDimmer

    // The eight rounded teeth as one path, each turned about (12, 12).
    readonly property string teethPath: {
        const x = 10.5, y = 2.4, w = 3, h = 3.6, r = 0.9;
        let d = "";
        for (let k = 0; k < 8; ++k) {
            const a = k * Math.PI / 4;
            const c = Math.cos(a), s = Math.sin(a);
            const p = (px, py) => {
                const dx = px - 12, dy = py - 12;
                return (12 + dx * c - dy * s).toFixed(4) + " " + (12 + dx * s + dy * c).toFixed(4);
            };
            const arc = (px, py) => " A " + r + " " + r + " 0 0 1 " + p(px, py);
            d += "M " + p(x + r, y)
                + " L " + p(x + w - r, y) + arc(x + w, y + r)
                + " L " + p(x + w, y + h - r) + arc(x + w - r, y + h)
                + " L " + p(x + r, y + h) + arc(x, y + h - r)
                + " L " + p(x, y + r) + arc(x + r, y) + " Z ";
        }
        return d;
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: gear.color
            strokeWidth: 4.6 * gear.size / 24
            fillColor: "transparent"
            scale: Qt.size(gear.size / 24, gear.size / 24)
            PathAngleArc {
                centerX: 12
                centerY: 12
                radiusX: 5
                radiusY: 5
                startAngle: 0
                sweepAngle: 360
            }
        }

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillColor: gear.color
            scale: Qt.size(gear.size / 24, gear.size / 24)
            PathSvg {
                path: gear.teethPath
            }
        }
    }
}
