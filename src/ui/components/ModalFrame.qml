import QtQuick
import QtQuick.Templates as T
import Velmora

// The frame of a modal window: a backdrop over the whole window and a card with a header, an
// optional part between header and body, and a scrolling body. It only reports a request to
// close (`close`); the owner decides whether the window exists. Use it through ModalLoader so
// that the exit motion plays before it goes.
//
// A click on the backdrop goes on to whatever encloses the frame: a frame placed in another
// frame's `backdropContent` closes that one too, while a frame inside another's card does not.
Item {
    id: frame

    property string title
    // Shown under the title (a category tag, for example).
    property alias extras: extrasColumn.data
    // Placed between the header and the body (a tab bar, for example).
    property alias between: betweenColumn.data
    // The body; it scrolls when the card is too short for it.
    default property alias body: bodyColumn.data
    // Items that lie in the backdrop beside the card: a window opened from this one.
    property alias backdropContent: backdropLayer.data
    property real cardWidth: 520
    property real cardMaxHeight: 640
    readonly property Item card: cardItem
    readonly property Item backdrop: backdrop
    readonly property bool shown: popup.opened
    // The tallest the body can be in this window before the card stops growing.
    readonly property real bodyMaxHeight: Math.min(cardMaxHeight, cardHolder.available)
                                          - header.height - betweenColumn.height - 2

    // The user asked to close the window (backdrop or close button).
    signal close()
    // The exit motion has finished; the frame shows nothing any more.
    signal exitFinished()

    // Plays the exit motion; `exitFinished` follows.
    function leave() {
        popup.close();
    }

    function backdropClicked() {
        frame.close();
        // Going on, like a click that is not stopped: up to the enclosing backdrop, but never
        // past a card.
        for (let item = frame.parent; item; item = item.parent) {
            if (item.modalCardOf !== undefined)
                return;
            if (item.modalBackdropOf !== undefined) {
                item.modalBackdropOf.backdropClicked();
                return;
            }
        }
    }

    Component.onCompleted: popup.open()

    T.Popup {
        id: popup

        parent: T.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: false
        dim: false
        focus: true
        closePolicy: T.Popup.NoAutoClose
        onClosed: frame.exitFinished()

        enter: Transition {
            ParallelAnimation {
                EaseNumber { target: backdrop; property: "opacity"; from: 0; to: 1; duration: Theme.fadeDuration; curve: Theme.fade }
                EaseNumber { target: cardHolder; property: "opacity"; from: 0; to: 1; duration: Theme.modalDuration; curve: Theme.easeOut }
                EaseNumber { target: cardHolder; property: "scale"; from: 0.98; to: 1; duration: Theme.modalDuration; curve: Theme.easeOut }
                EaseNumber { target: cardShift; property: "y"; from: 16; to: 0; duration: Theme.modalDuration; curve: Theme.easeOut }
            }
        }
        exit: Transition {
            ParallelAnimation {
                EaseNumber { target: backdrop; property: "opacity"; to: 0; duration: Theme.fadeDuration; curve: Theme.fade }
                EaseNumber { target: cardHolder; property: "opacity"; to: 0; duration: Theme.modalDuration; curve: Theme.easeOut }
                EaseNumber { target: cardHolder; property: "scale"; to: 0.98; duration: Theme.modalDuration; curve: Theme.easeOut }
                EaseNumber { target: cardShift; property: "y"; to: 16; duration: Theme.modalDuration; curve: Theme.easeOut }
            }
        }

        background: Item {}

        contentItem: Item {
            Rectangle {
                id: backdrop

                objectName: "modalBackdrop"
                readonly property Item modalBackdropOf: frame
                anchors.fill: parent
                color: Theme.backdrop

                MouseArea {
                    anchors.fill: parent
                    onClicked: frame.backdropClicked()
                }
            }

            Item {
                id: backdropLayer

                readonly property Item modalBackdropOf: frame
                anchors.fill: parent
            }

            Item {
                id: cardHolder

                readonly property real available: parent.height - 48
                anchors.centerIn: parent
                width: Math.min(frame.cardWidth, parent.width - 48)
                height: Math.min(frame.cardMaxHeight, available,
                                 header.height + betweenColumn.height + bodyColumn.implicitHeight + 2)
                transform: Translate {
                    id: cardShift
                }

                BoxShadow {
                    anchors.fill: parent
                    radius: Theme.rLg
                    blur: 60
                    offsetY: 24
                    color: Theme.modalShadow
                }

                Rectangle {
                    id: cardItem

                    objectName: "modalCard"
                    readonly property Item modalCardOf: frame
                    anchors.fill: parent
                    radius: Theme.rLg
                    color: Theme.bgElevated
                    border.width: 1
                    border.color: Theme.borderStrong

                    // Clicks inside the card stop here.
                    MouseArea {
                        anchors.fill: parent
                    }

                    // cardContent is seen only through this layer, cut to the card's rounded inside
                    // by RoundedClip; it still takes input in its own place.
                    ShaderEffectSource {
                        id: cardLayer

                        sourceItem: cardContent
                        hideSource: true
                        live: true
                        textureMirroring: ShaderEffectSource.NoMirroring
                        width: 0
                        height: 0
                    }

                    RoundedClip {
                        objectName: "modalCardShape"
                        anchors.fill: cardContent
                        source: cardLayer
                        radius: Theme.rLg - 1
                    }

                    Item {
                        id: cardContent

                        anchors.fill: parent
                        anchors.margins: 1

                        // The layer is drawn whole: its own ground keeps it opaque.
                        Rectangle {
                            anchors.fill: parent
                            color: cardItem.color
                        }

                        Column {
                            anchors.fill: parent

                            Item {
                                id: header

                                width: parent.width
                                height: Math.max(titleBlock.height, closeButton.height) + 20 + 14 + 1

                                Column {
                                    id: titleBlock

                                    x: 20
                                    y: 20
                                    width: parent.width - 40 - closeButton.width - 12
                                    spacing: 6

                                    Heading {
                                        width: parent.width
                                        px: Theme.em110
                                        wrapMode: Text.Wrap
                                        text: frame.title
                                        Accessible.role: Accessible.Heading
                                        Accessible.name: text
                                    }

                                    Column {
                                        id: extrasColumn

                                        width: parent.width
                                    }
                                }

                                CloseButton {
                                    id: closeButton

                                    objectName: "modalClose"
                                    anchors.right: parent.right
                                    anchors.rightMargin: 20
                                    y: 20
                                    onClicked: frame.close()
                                }

                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    color: Theme.border
                                }
                            }

                            Column {
                                id: betweenColumn

                                width: parent.width
                            }

                            Flickable {
                                id: bodyScroll

                                objectName: "modalBody"
                                width: parent.width
                                height: parent.height - header.height - betweenColumn.height
                                contentWidth: width
                                contentHeight: bodyColumn.implicitHeight
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                interactive: contentHeight > height
                                T.ScrollBar.vertical: ThinScrollBar {}

                                Column {
                                    id: bodyColumn

                                    width: bodyScroll.width
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
