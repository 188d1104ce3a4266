import QtQuick
import QtTest
import Velmora

// "Add image" opens the file dialog, made on first use, and what it picks becomes the attachment.
Item {
    id: top

    width: 800
    height: 600

    Component {
        id: composerScene

        Composer {
            width: 800
        }
    }

    TestCase {
        name: "ComposerPicker"
        when: windowShown

        function test_picks_an_image() {
            const composer = createTemporaryObject(composerScene, top);
            verify(findChild(composer, "imagePicker") === null);
            mouseClick(findChild(composer, "attachButton"));
            const picker = findChild(composer, "imagePicker");
            verify(picker !== null);
            tryCompare(picker, "visible", true);
            // The user's pick, as the dialog reports it.
            picker.selectedFile = Qt.resolvedUrl("../../assets/assets/pixel-BAP2ti8J.png");
            picker.accepted();
            tryCompare(composer.controller, "attachmentName", "pixel-BAP2ti8J.png");
            tryCompare(composer.controller, "previewReady", true);
            // Opened again, it is the same dialog.
            mouseClick(findChild(composer, "attachButton"));
            compare(findChild(composer, "imagePicker"), picker);
            tryCompare(picker, "visible", true);
            picker.reject();
            compare(composer.controller.attachmentName, "pixel-BAP2ti8J.png");
        }
    }
}
