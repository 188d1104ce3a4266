import QtQuick
import QtTest
import Velmora
import VelmoraTest

// Renders the shared components into the build folder (screenshots/) for a person to compare
// with the reference pictures: an open dropdown as in the task form, and a modal window.
Rectangle {
    id: top

    width: 800
    height: 600
    color: Theme.bg

    Component {
        id: dropdownScene

        Item {
            anchors.fill: parent

            Dropdown {
                objectName: "dropdown"
                x: 288
                y: 286
                width: 170
                height: 38
                value: "copy"
                options: [{ value: "research", label: "Research Analyst" },
                          { value: "copy", label: "Copy Editor" }]
            }

            Rectangle {
                x: 288
                y: 352
                width: 484
                height: 88
                radius: Theme.rMd
                color: Theme.surface
                border.color: Theme.border
            }
        }
    }

    Component {
        id: modalScene

        Item {
            anchors.fill: parent

            ModalFrame {
                title: "Research Analyst"
                extras: CategoryTag {
                    text: "Business"
                }

                Item {
                    width: parent.width
                    height: 380

                    MutedText {
                        x: 20
                        y: 18
                        width: parent.width - 40
                        text: "Knowledge this assistant draws on when it answers."
                    }
                }
            }
        }
    }

    TestCase {
        name: "ComponentLook"
        when: windowShown

        function save(name) {
            verify(TestEnv.makeOutputDir());
            grabImage(top).save(TestEnv.outputDir + "/" + name);
        }

        function test_dropdownOpen() {
            const scene = createTemporaryObject(dropdownScene, top);
            const dropdown = findChild(scene, "dropdown");
            mouseClick(findChild(dropdown, "dropdownTrigger"));
            tryCompare(dropdown, "open", true);
            // The pointer leaves, as in the reference; the trigger's hover colour fades out.
            mouseMove(top, top.width - 1, 0);
            tryCompare(findChild(dropdown, "dropdownChevron"), "rotation", 180);
            const trigger = findChild(dropdown, "dropdownTrigger");
            tryVerify(() => Qt.colorEqual(trigger.background.color, Theme.surface), 5000, "trigger without hover");
            save("dropdown-open.png");
        }

        function test_modal() {
            const scene = createTemporaryObject(modalScene, top);
            const frame = scene.children[0];
            tryVerify(() => frame.shown);
            save("modal.png");
        }
    }
}
