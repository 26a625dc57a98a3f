import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The product, its version, and where to find its makers and its privacy policy.
AppDialog {
    id: dialog
    signal privacyRequested()

    preferredWidth: 380
    topPadding: 22

    ColumnLayout {
        width: parent.width
        spacing: 6

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            Image {
                id: logo
                anchors.fill: parent
                source: "qrc:/Brindle/assets/app_logo.png"
                sourceSize: Qt.size(128, 128)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            // Without the logo: a tile in the accent colour with the clipboard icon.
            Rectangle {
                anchors.centerIn: parent
                width: 56
                height: 56
                radius: 14
                visible: logo.status !== Image.Ready
                color: "#2C3A52"
                Image {
                    anchors.centerIn: parent
                    source: "icons/clipboard.svg"
                    sourceSize: Qt.size(30, 30)
                }
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: about.productName
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Version " + about.version
            opacity: 0.55
        }
        Item { implicitHeight: 6 }
        LinkRow {
            objectName: "websiteRow"
            Layout.fillWidth: true
            iconName: "globe"
            label: "Website"
            value: about.website
            onClicked: about.open(about.website)
        }
        LinkRow {
            objectName: "emailRow"
            Layout.fillWidth: true
            iconName: "mail"
            label: "Email"
            value: about.email
            onClicked: about.openEmail()
        }
        LinkRow {
            objectName: "privacyRow"
            Layout.fillWidth: true
            iconName: "privacy"
            label: "Privacy Policy"
            value: "›"
            onClicked: dialog.privacyRequested()
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: about.notice
            font.pixelSize: 11
            opacity: 0.45
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    actions: [DialogButton { objectName: "aboutClose"; text: "Close"; onClicked: dialog.close() }]
}
