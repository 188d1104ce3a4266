import QtQuick
import QtQuick.Dialogs

// The file dialog of the composer's "Add image", in a file of its own: the dialogs module loads
// when it is first opened, not with the workspace.
FileDialog {
    objectName: "imagePicker"
    title: "Add image"
    fileMode: FileDialog.OpenFile
    nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg *.ico *.tif *.tiff *.avif *.heic)"]
}
