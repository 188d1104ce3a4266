import QtQuick
import Velmora

// The signed-in shell: a row that fills the window. For now it holds only the user's e-mail;
// the sidebar and the main area are still to come.
Row {
    id: shell

    property var session

    objectName: "shell"
    clip: true

    UiText {
        objectName: "shellEmail"
        padding: 24
        color: Theme.textDim
        text: shell.session ? shell.session.email : ""
    }
}
