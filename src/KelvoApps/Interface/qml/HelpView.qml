pragma ComponentBehavior: Bound
// The help sheet's content: how installing, updating, automatic updates and privacy work,
// and a link to the maker's home page.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoApps

Item {
    id: help

    required property var shell

    signal done

    implicitWidth: 580
    implicitHeight: 620

    readonly property var sections: [
        {
            "heading": "Install and update",
            "text": "Choose Install to add an app to Applications. Choose Update for a newer release, or Update all for updates within each app\u2019s current major version. Downloads and signatures are verified before installation. If an app is open, its update waits until you close it."
        },
        {
            "heading": "Automatic updates",
            "text": "Enable automatic updates in Settings. You can exclude individual apps from their details or action menu. Keep Kelvo Hub running in the system tray, or choose Open at login. Quitting Kelvo Hub stops background checks. New major versions always require your choice."
        },
        {
            "heading": "Privacy",
            "text": "Kelvo Hub checks public release feeds. Sign-in is handled in your browser and saved in this computer\u2019s keyring."
        }
    ]

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: help.Window.active
        onActivated: help.done()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        RowLayout {
            Layout.fillWidth: true

            BrandLogo {
                Layout.preferredWidth: 86
                Layout.preferredHeight: 52
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                text: "Kelvo Hub Help"
                color: Brand.ink
                font.family: Fonts.title
                font.weight: Fonts.titleWeight
                font.pixelSize: 26
            }
        }

        BrandScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                width: scroll.availableWidth - 14
                spacing: 18

                Repeater {
                    model: help.sections

                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 18

                        Label {
                            text: section.modelData.heading
                            color: Brand.muted
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                        }
                        Label {
                            Layout.fillWidth: true
                            text: section.modelData.text
                            color: Brand.muted
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            lineHeight: 1.15
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true

            LinkButton {
                text: "Kelvo Labs"
                onClicked: help.shell.openWebsite()
            }
            Item {
                Layout.fillWidth: true
            }
            ProminentButton {
                objectName: "helpDoneButton"
                text: "Done"
                onClicked: help.done()
            }
        }
    }
}
