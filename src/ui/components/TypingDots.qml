import QtQuick
import Velmora

// Three dots that bounce in turn while a reply is awaited (`typing-bounce`).
Row {
    id: dots

    spacing: 4

    Repeater {
        model: 3

        Rectangle {
            id: dot

            required property int index

            width: 6
            height: 6
            radius: 3
            color: Theme.textDimmer
            opacity: 0.5
            transform: Translate {
                id: lift
            }

            SequentialAnimation {
                running: dots.visible
                PauseAnimation { duration: dot.index * 150 }
                SequentialAnimation {
                    loops: Animation.Infinite
                    ParallelAnimation {
                        NumberAnimation { target: lift; property: "y"; from: 0; to: -4; duration: 330; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
                        NumberAnimation { target: dot; property: "opacity"; from: 0.5; to: 1; duration: 330; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
                    }
                    ParallelAnimation {
                        NumberAnimation { target: lift; property: "y"; to: 0; duration: 330; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
                        NumberAnimation { target: dot; property: "opacity"; to: 0.5; duration: 330; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
                    }
                    PauseAnimation { duration: 440 }
                }
            }
        }
    }
}
