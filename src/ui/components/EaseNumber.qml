import QtQuick
import Velmora

// A number animation on one of the look's Bezier curves: `ease` unless `curve` names another.
NumberAnimation {
    property var curve: Theme.ease

    easing.type: Easing.BezierSpline
    easing.bezierCurve: curve
}
