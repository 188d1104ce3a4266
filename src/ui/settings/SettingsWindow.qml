import QtQuick
import Velmora

// The settings window in its modal frame; its body comes with the settings screen.
ModalFrame {
    id: window

    property var session

    objectName: "settingsWindow"
    title: "Settings"
    cardWidth: 480

    Item {
        width: parent ? parent.width : 0
        implicitHeight: loadingText.height + 38

        MutedText {
            id: loadingText

            x: 20
            y: 18
            width: parent.width - 40
            text: "Loading..."
        }
    }
}
