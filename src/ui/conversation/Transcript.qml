import QtQuick
import Velmora

// The messages of a conversation as a virtualised list (only the rows in view exist), and a
// typing row while a reply is awaited. Rows present when the transcript is shown stand at once;
// rows added later rise into place. Every change scrolls smoothly to the bottom.
//
// A very long message comes as several rows, one per piece of its text, that look like one
// bubble: the list then lays it out a piece at a time, and each row's height is known once made.
ListView {
    id: transcript

    // A MessageListModel (or any list with the roles "content" and "isUser").
    property var messages
    property bool waiting: false
    // Variant values: the chat view's by default.
    property real markSize: 26
    property real rise: 10
    property int entryDuration: Theme.messageEntryDuration
    property int fadeDuration: Theme.fadeDuration
    property real columnMaxWidth: 720
    property real sidePadding: 24
    property real topGap: 28
    property real bottomGap: 8
    // Between two messages, and above the typing row. The rows themselves touch, so that the
    // pieces of one message join: the first row of a message carries the gap above it.
    property real messageGap: 18
    // Shown rows animate only once the first frame is up.
    property bool shown: false
    readonly property real columnWidth: Math.min(columnMaxWidth, width)
    readonly property real columnX: Math.round((width - columnWidth) / 2)
    // The smooth scroll to the bottom is under way.
    readonly property bool scrolling: scroller.running

    objectName: "transcript"
    model: TranscriptRows {
        source: transcript.messages
    }
    spacing: 0
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    cacheBuffer: 400
    // No row is current: the list's own default (the first row) kept that row made far above a
    // long chat's end and moved it frame after frame, so the window never came to rest.
    currentIndex: -1
    highlightFollowsCurrentItem: false
    // Held by the list itself, not its content, so that it stays in place as the rows scroll.
    readonly property PlainScrollBar scrollBar: PlainScrollBar {
        parent: transcript
        flickable: transcript
    }
    Accessible.role: Accessible.List

    function scrollToEnd() {
        if (!shown) {
            positionViewAtEnd();
            return;
        }
        scroller.stop();
        const end = Math.max(originY, originY + contentHeight - height);
        if (Math.abs(contentY - end) < 1)
            return;
        scroller.from = contentY;
        scroller.to = end;
        scroller.start();
    }

    EaseNumber {
        id: scroller

        target: transcript
        property: "contentY"
        duration: Theme.scrollDuration
        // Heights of rows not yet built are estimates: land exactly at the end.
        onFinished: transcript.positionViewAtEnd()
    }

    onCountChanged: Qt.callLater(scrollToEnd)
    onWaitingChanged: Qt.callLater(scrollToEnd)

    Component.onCompleted: {
        positionViewAtEnd();
        shown = true;
    }

    header: Item {
        width: transcript.width
        height: transcript.topGap
    }

    footer: Item {
        id: footer

        // The typing row keeps its room while it fades out.
        readonly property bool present: transcript.waiting || typing.opacity > 0
        width: transcript.width
        height: (present ? transcript.messageGap + typingRow.height : 0) + transcript.bottomGap

        Item {
            id: typing

            objectName: "typingRow"
            y: transcript.messageGap
            width: parent.width
            height: typingRow.height
            visible: opacity > 0
            opacity: transcript.waiting ? 1 : 0

            Behavior on opacity {
                enabled: transcript.shown
                EaseNumber { duration: transcript.fadeDuration; curve: Theme.fade }
            }

            Row {
                id: typingRow

                x: transcript.columnX + transcript.sidePadding
                spacing: 10

                BrandMark {
                    size: transcript.markSize
                    spin: typing.visible
                }

                Rectangle {
                    objectName: "typingBubble"
                    width: 58
                    height: 34
                    radius: Theme.rMd
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border

                    TypingDots {
                        anchors.centerIn: parent
                        visible: typing.visible
                    }
                }
            }
        }
    }

    delegate: Item {
        id: row

        required property string content
        required property bool isUser
        required property bool firstPiece
        required property bool lastPiece
        required property bool pieced
        required property int index
        readonly property real gap: firstPiece && index > 0 ? transcript.messageGap : 0

        objectName: isUser ? "userMessage" : "assistantMessage"
        width: transcript.width
        height: gap + Math.max(bubble.height, isUser || !firstPiece ? 0 : transcript.markSize)
        Accessible.role: Accessible.ListItem
        Accessible.name: (isUser ? "You: " : "Assistant: ") + content

        // Made only where it shows: most rows have none.
        Loader {
            id: mark

            objectName: "rowMark"
            active: !row.isUser && row.firstPiece
            visible: active
            x: transcript.columnX + transcript.sidePadding
            y: row.gap
            sourceComponent: BrandMark {
                size: transcript.markSize
            }
        }

        MessageBubble {
            id: bubble

            readonly property real available: transcript.columnWidth - 2 * transcript.sidePadding
                                              - (row.isUser ? 0 : transcript.markSize + 10)
            x: row.isUser ? transcript.columnX + transcript.columnWidth - transcript.sidePadding - width
                          : mark.x + transcript.markSize + 10
            y: row.gap
            user: row.isUser
            first: row.firstPiece
            last: row.lastPiece
            fullWidth: row.pieced
            maxWidth: Math.max(40, Math.min(560, available))
            text: row.content
        }
    }

    add: Transition {
        id: entry

        enabled: transcript.shown
        EaseNumber { property: "opacity"; from: 0; to: 1; duration: transcript.entryDuration; curve: Theme.easeOut }
        // The attached values belong to the transition: read unqualified inside an animation they
        // would be the animation's own, at 0, and the row would rise to the top of the list.
        EaseNumber { property: "y"; from: entry.ViewTransition.destination.y + transcript.rise; to: entry.ViewTransition.destination.y; duration: transcript.entryDuration; curve: Theme.easeOut }
    }
}
