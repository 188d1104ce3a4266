import QtQuick
import Velmora

// The left column of the signed-in workspace. It keeps only two flags of its own (popover, settings
// window) and reports every other action to the workspace.
Rectangle {
    id: sidebar

    required property WorkspaceController workspace
    readonly property string email: workspace.session.email || ""
    readonly property string initial: email.length > 0 ? email.charAt(0).toUpperCase() : "?"
    property bool popoverOpen: false
    property bool settingsOpen: false

    objectName: "sidebar"
    implicitWidth: 260
    color: Theme.bgAlt
    onPopoverOpenChanged: popover.ensure()

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    Item {
        id: content

        x: 12
        y: 16
        width: 235
        height: parent.height - 32

        Row {
            id: brand

            objectName: "sidebarBrand"
            x: 6
            y: 4
            height: 30
            spacing: 10

            BrandMark {
                size: 30
                background: false
                hoverEffect: false
            }

            Heading {
                anchors.verticalCenter: parent.verticalCenter
                px: Theme.em105
                lineBox: 0
                text: "Velmora"
            }
        }

        BaseButton {
            id: newChat

            objectName: "newChatButton"
            y: 52
            width: parent.width
            height: 36
            leftPadding: 12
            rightPadding: 12
            text: "New chat"
            onClicked: sidebar.workspace.newChat()

            background: Rectangle {
                radius: Theme.rSm
                color: newChat.pointerOver ? Theme.surfaceHover : Theme.surface
                border.width: 1
                border.color: newChat.pointerOver ? Theme.purple : Theme.borderStrong

                Behavior on color {
                    EaseColor { duration: Theme.transitionLg }
                }
                Behavior on border.color {
                    EaseColor { duration: Theme.transitionLg }
                }
            }

            contentItem: Item {
                Icon {
                    id: plus

                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    path: Icons.plus
                    color: Theme.text
                }

                UiText {
                    anchors.left: plus.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    px: Theme.em88
                    lineBox: 0
                    font.weight: Font.DemiBold
                    text: newChat.text
                }
            }
        }

        Column {
            id: nav

            objectName: "sidebarNav"
            y: newChat.y + newChat.height + 16
            width: parent.width
            spacing: 2

            SidebarNavItem {
                objectName: "navChat"
                width: parent.width
                text: "Chat"
                iconPath: Icons.chat
                active: sidebar.workspace.activeTab === WorkspaceController.Chat
                onClicked: sidebar.workspace.changeTab(WorkspaceController.Chat)
            }

            SidebarNavItem {
                objectName: "navTasks"
                width: parent.width
                text: "Tasks"
                iconPath: Icons.list
                active: sidebar.workspace.activeTab === WorkspaceController.Tasks
                onClicked: sidebar.workspace.changeTab(WorkspaceController.Tasks)
            }

            SidebarNavItem {
                objectName: "navProjects"
                width: parent.width
                text: "Projects"
                iconPath: Icons.grid
                enabled: false
            }

            SidebarNavItem {
                objectName: "navArtifacts"
                width: parent.width
                text: "Artifacts"
                iconPath: Icons.document
                enabled: false
            }
        }

        UiText {
            id: recentLabel

            objectName: "recentLabel"
            y: nav.y + nav.height + 8
            leftPadding: 10
            topPadding: 12 + halfLeading
            bottomPadding: 6 - halfLeading
            px: Theme.em72
            font.weight: Font.DemiBold
            font.letterSpacing: 0.416
            font.capitalization: Font.AllUppercase
            color: Theme.textDimmer
            text: "Recent"
        }

        ListView {
            id: history

            objectName: "chatHistory"
            y: recentLabel.y + recentLabel.height
            width: parent.width
            height: profileArea.y - y
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.workspace.chats
            // Held by the list itself, not its content, so that it stays in place as the rows
            // scroll. Made, by its address, when the rows first overflow: most lists never do.
            property Item scrollBar: null
            // Not while the column is still being laid out (no height yet).
            readonly property bool overflows: height > 0 && contentHeight > height

            function ensureScrollBar() {
                if (overflows && !scrollBar)
                    scrollBar = Qt.createComponent(Qt.resolvedUrl("../components/PlainScrollBar.qml"))
                        .createObject(history, { "flickable": history });
            }

            onOverflowsChanged: ensureScrollBar()
            Component.onCompleted: ensureScrollBar()

            delegate: ChatHistoryRow {
                active: chatId === sidebar.workspace.currentChatId
                        && sidebar.workspace.activeTab === WorkspaceController.Chat
                onSelected: id => sidebar.workspace.selectChat(id)
                onDeleteRequested: id => sidebar.workspace.deleteChat(id)
            }

            add: Transition {
                EaseNumber { property: "opacity"; from: 0; to: 1; duration: Theme.chatRowDuration; curve: Theme.easeOut }
                EaseNumber { property: "x"; from: -8; to: 0; duration: Theme.chatRowDuration; curve: Theme.easeOut }
            }
            remove: Transition {
                EaseNumber { property: "opacity"; to: 0; duration: Theme.chatRowDuration; curve: Theme.easeOut }
                EaseNumber { property: "x"; to: -8; duration: Theme.chatRowDuration; curve: Theme.easeOut }
            }
            displaced: Transition {
                EaseNumber { properties: "x,y"; duration: Theme.chatRowDuration; curve: Theme.easeOut }
                NumberAnimation { property: "opacity"; to: 1; duration: Theme.chatRowDuration }
            }
        }

        UiText {
            objectName: "chatHistoryEmpty"
            y: history.y
            visible: sidebar.workspace.chats.count === 0
            leftPadding: 10
            topPadding: 6 + halfLeading
            px: Theme.em82
            color: Theme.textDimmer
            text: "No conversations yet."
        }

        Item {
            id: profileArea

            objectName: "sidebarProfile"
            y: parent.height - height
            width: parent.width
            height: 1 + 10 + profileButton.height

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }

            BaseButton {
                id: profileButton

                objectName: "profileButton"
                y: 11
                width: parent.width
                height: 40
                leftPadding: 8
                rightPadding: 8
                text: sidebar.email.length > 0 ? sidebar.email : "Profile"
                Accessible.name: "Account " + sidebar.email
                onClicked: sidebar.popoverOpen = !sidebar.popoverOpen

                background: Rectangle {
                    radius: Theme.rSm
                    color: profileButton.pointerOver ? Theme.surface : "transparent"

                    Behavior on color {
                        EaseColor { duration: Theme.transitionMd }
                    }
                }

                contentItem: Item {
                    Rectangle {
                        id: avatar

                        objectName: "profileAvatar"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 26
                        height: 26
                        radius: 13
                        color: Theme.purple

                        UiText {
                            objectName: "profileInitial"
                            anchors.centerIn: parent
                            px: Theme.em72
                            lineBox: 0
                            font.weight: Font.Bold
                            color: Theme.white
                            text: sidebar.initial
                        }
                    }

                    UiText {
                        objectName: "profileEmail"
                        anchors.left: avatar.right
                        anchors.leftMargin: 9
                        anchors.right: chevron.left
                        anchors.rightMargin: 9
                        anchors.verticalCenter: parent.verticalCenter
                        px: Theme.em75
                        lineBox: 0
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textDim
                        text: sidebar.email
                    }

                    Icon {
                        id: chevron

                        objectName: "profileChevron"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        size: 14
                        path: Icons.chevronUp
                        color: Theme.textDimmer
                        rotation: sidebar.popoverOpen ? 180 : 0

                        Behavior on rotation {
                            EaseNumber { duration: Theme.transitionXl }
                        }
                    }
                }
            }
        }

        // Made when first opened, by its address: the workspace's first frame need not compile
        // or make a menu that most sessions never open. It is made closed and then opened, so
        // that its first opening moves like the others.
        Loader {
            id: popover

            y: profileArea.y - 6 - height
            width: parent.width

            function ensure() {
                if (sidebar.popoverOpen && status === Loader.Null)
                    setSource(Qt.resolvedUrl("ProfilePopover.qml"), {
                        "email": Qt.binding(() => sidebar.email)
                    });
            }

            onLoaded: item.open = Qt.binding(() => sidebar.popoverOpen)
        }

        Connections {
            target: popover.item

            function onSettingsClicked() {
                sidebar.settingsOpen = true;
                sidebar.popoverOpen = false;
            }

            function onSignOutClicked() {
                sidebar.workspace.signOut();
            }
        }
    }

    ModalLoader {
        id: settingsLoader

        objectName: "settingsLoader"
        when: sidebar.settingsOpen

        url: Qt.resolvedUrl("../settings/SettingsWindow.qml")
        initial: () => ({
                "session": Qt.binding(() => sidebar.workspace.session),
                "backend": Qt.binding(() => sidebar.workspace.backend)
            })
    }

    Connections {
        target: settingsLoader.item

        function onClose() {
            sidebar.settingsOpen = false;
        }
    }
}
