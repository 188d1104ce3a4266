import QtQuick
import Velmora

// A colour animation on one of the look's Bezier curves: `ease` unless `curve` names another.
ColorAnimation {
    property var curve: Theme.ease

    easing.type: Easing.BezierSpline
    easing.bezierCurve: curve
}
