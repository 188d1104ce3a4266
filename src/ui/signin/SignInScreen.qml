import QtQuick
import Velmora

// What the window shows while nobody is signed in: Google in the browser, or e-mail and
// password in two modes. A successful sign-in reaches the root as a session change.
Item {
    id: screen

    // The backend client whose session the screen signs in.
    property BackendClient backend
    // The last error of a browser sign-in, kept by the root.
    property string oauthError
    // The service's web site, named in the subtitle.
    property string siteName
    readonly property alias controller: controller

    objectName: "signInScreen"
    clip: true

    SignInController {
        id: controller

        backend: screen.backend
        siteName: screen.siteName

        onHintChanged: {
            if (hintField === SignInController.Email)
                emailRow.input.forceActiveFocus();
            else if (hintField === SignInController.Password)
                passwordRow.input.forceActiveFocus();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    // The halo: a 640 px disc, blurred by 80 px.
    SoftShadow {
        anchors.centerIn: parent
        width: 640 + 2 * margin
        height: width
        margin: 240
        cornerRadius: 320
        sigma: 80
        color: Theme.halo
        enabled: false
    }

    GhostField {
        objectName: "ghostField"
        anchors.fill: parent
    }

    Item {
        id: card

        property Item scrollBar: null

        objectName: "authCard"
        // Centred, on whole pixels.
        x: Math.floor((screen.width - width) / 2)
        y: Math.floor((screen.height - height) / 2)
        width: Math.min(340, screen.width - 48)
        height: Math.round(Math.min(content.implicitHeight + 74, screen.height - 48))
        // auth-in, each time the screen is shown: from its first frame on
        opacity: entrance.progress
        scale: 0.98 + 0.02 * entrance.progress
        transform: Translate {
            y: 10 * (1 - entrance.progress)
        }

        MotionClock {
            id: entrance

            duration: Theme.authInDuration
            curve: Theme.ease
        }

        BoxShadow {
            anchors.fill: parent
            radius: Theme.rLg
            blur: 60
            offsetY: 20
            color: Theme.shadow
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.rLg
            color: Theme.bgElevated
            border.width: 1
            border.color: Theme.border
        }

        Flickable {
            id: scroller

            objectName: "authScroller"
            anchors.fill: parent
            anchors.margins: 1
            contentWidth: width
            contentHeight: content.implicitHeight + 72
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            // Only a card too low for its content cuts it: a field's hint may reach past it.
            clip: interactive

            // Its scroll bar beside it, made, by its address, when the card is first too low: at
            // the usual window size there is nothing to scroll.
            function ensureScrollBar() {
                // Not while the screen is still being laid out (no height yet).
                if (interactive && height > 0 && !card.scrollBar)
                    card.scrollBar = Qt.createComponent(Qt.resolvedUrl("../components/PlainScrollBar.qml"))
                        .createObject(card, { "objectName": "authScrollBar", "flickable": scroller });
            }

            onInteractiveChanged: ensureScrollBar()
            onHeightChanged: ensureScrollBar()
            Component.onCompleted: ensureScrollBar()

            Column {
                id: content

                x: 32
                y: 36
                width: scroller.width - 64

                Row {
                    spacing: 10
                    height: 36

                    BrandMark {
                        size: 36
                        anchors.verticalCenter: parent.verticalCenter
                    }

                    Heading {
                        anchors.verticalCenter: parent.verticalCenter
                        px: Theme.em130
                        text: "Velmora"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }

                Item { width: 1; height: 6 }

                UiText {
                    objectName: "subtitle"
                    width: parent.width
                    px: Theme.em88
                    wrapMode: Text.Wrap
                    color: Theme.textDim
                    text: controller.subtitle
                }

                Item { width: 1; height: 22 }

                InlineError {
                    objectName: "oauthError"
                    width: parent.width
                    visible: screen.oauthError.length > 0
                    text: screen.oauthError
                }

                PlainButton {
                    id: googleButton

                    objectName: "googleButton"
                    width: parent.width
                    implicitHeight: 39
                    enabled: !controller.googleBusy
                    text: controller.googleLabel
                    onClicked: controller.startGoogle()

                    background: Rectangle {
                        radius: Theme.rSm
                        color: googleButton.pointerOver ? Theme.surfaceHover : Theme.surface
                        border.width: 1
                        border.color: googleButton.pointerOver ? Theme.textDimmer : Theme.borderStrong

                        Behavior on color {
                            EaseColor { duration: Theme.transitionLg }
                        }
                        Behavior on border.color {
                            EaseColor { duration: Theme.transitionLg }
                        }
                    }

                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 10

                            GoogleMark {
                                size: 17
                                anchors.verticalCenter: parent.verticalCenter
                            }

                            UiText {
                                anchors.verticalCenter: parent.verticalCenter
                                lineBox: 0
                                px: Theme.em88
                                font.weight: Font.DemiBold
                                text: googleButton.text
                            }
                        }
                    }
                }

                Item { width: 1; height: 16 }

                Item {
                    width: parent.width
                    height: 17
                    Accessible.ignored: true

                    UiText {
                        id: orWord

                        anchors.centerIn: parent
                        px: Theme.em76
                        font.letterSpacing: 0.55
                        font.capitalization: Font.AllUppercase
                        color: Theme.textDimmer
                        text: "or"
                    }

                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: orWord.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        height: 1
                        color: Theme.border
                    }

                    Rectangle {
                        anchors.left: orWord.right
                        anchors.right: parent.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        height: 1
                        color: Theme.border
                    }
                }

                Item { width: 1; height: 18 }

                Column {
                    width: parent.width
                    spacing: 14

                    AuthField {
                        id: emailRow

                        objectName: "emailRow"
                        width: parent.width
                        label: "Email"
                        input.inputMethodHints: controller.emailInputHints
                        hint: controller.hintField === SignInController.Email ? controller.hintText : ""
                        onTextChanged: controller.email = text
                        onAccepted: controller.submit()
                        onHintDismissed: controller.clearHint()
                    }

                    AuthField {
                        id: passwordRow

                        objectName: "passwordRow"
                        width: parent.width
                        label: "Password"
                        input.echoMode: TextInput.Password
                        input.inputMethodHints: controller.passwordInputHints
                        hint: controller.hintField === SignInController.Password ? controller.hintText : ""
                        onTextChanged: controller.password = text
                        onAccepted: controller.submit()
                        onHintDismissed: controller.clearHint()
                    }

                    InlineError {
                        objectName: "formError"
                        width: parent.width
                        visible: controller.error.length > 0
                        text: controller.error
                    }

                    UiText {
                        objectName: "formInfo"
                        width: parent.width
                        visible: controller.info.length > 0
                        px: Theme.em85
                        wrapMode: Text.Wrap
                        color: Theme.greenLight
                        text: controller.info
                    }

                    PlainButton {
                        id: submitButton

                        objectName: "submitButton"
                        width: parent.width
                        implicitHeight: Math.round(22 + Theme.controlTextSize * Theme.controlLineHeight)
                        enabled: !controller.formBusy
                        text: controller.submitLabel
                        scale: pressed ? 0.98 : 1
                        onClicked: controller.submit()

                        Behavior on scale {
                            EaseNumber { duration: Theme.transitionXs }
                        }

                        background: Rectangle {
                            radius: Theme.rSm
                            color: submitButton.pointerOver ? Theme.purpleDim : Theme.purple

                            Behavior on color {
                                EaseColor { duration: Theme.transitionXl }
                            }
                        }

                        contentItem: UiText {
                            lineBox: 0
                            px: Theme.controlTextSize
                            font.weight: Font.DemiBold
                            color: Theme.white
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: submitButton.text
                        }
                    }
                }

                Item { width: 1; height: 18 }

                PlainButton {
                    id: switchButton

                    objectName: "modeSwitch"
                    width: parent.width
                    implicitHeight: Math.round(Theme.em85 * Theme.controlLineHeight)
                    focusRadius: 4
                    text: controller.switchLabel
                    onClicked: controller.switchMode()

                    contentItem: UiText {
                        lineBox: 0
                        px: Theme.em85
                        font.weight: Font.Medium
                        font.underline: switchButton.pointerOver
                        color: Theme.purpleLight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: switchButton.text
                    }
                }
            }
        }
    }
}
