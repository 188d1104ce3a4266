import QtQuick
import Velmora

// Three dots that bounce in turn while a reply is awaited (`typing-bounce`).
Row {
    id: dots

    // Up and back down take 30 % of the cycle each; the dot rests for the rest.
    readonly property int typingStep: Theme.typingCycle * 0.3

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
                PauseAnimation { duration: dot.index * Theme.typingStagger }
                SequentialAnimation {
                    loops: Animation.Infinite
                    ParallelAnimation {
                        EaseNumber { target: lift; property: "y"; from: 0; to: -4; duration: typingStep; curve: Theme.easeInOut }
                        EaseNumber { target: dot; property: "opacity"; from: 0.5; to: 1; duration: typingStep; curve: Theme.easeInOut }
                    }
                    ParallelAnimation {
                        EaseNumber { target: lift; property: "y"; to: 0; duration: typingStep; curve: Theme.easeInOut }
                        EaseNumber { target: dot; property: "opacity"; to: 0.5; duration: typingStep; curve: Theme.easeInOut }
                    }
                    PauseAnimation { duration: Theme.typingCycle - 2 * dots.typingStep }
                }
            }
        }
    }
}
