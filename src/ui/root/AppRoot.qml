import QtQuick
import Velmora

Rectangle {
    id: root
    objectName: "appRoot"
    color: Theme.bg
}
