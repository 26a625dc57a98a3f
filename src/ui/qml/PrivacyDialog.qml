import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The privacy policy as shipped, shown as plain text.
AppDialog {
    id: dialog
    property string policy: ""

    title: "Privacy Policy"
    preferredWidth: 520
    onOpened: Qt.callLater(() => dialog.policy = about.privacyPolicy())

    Item {
        width: parent.width
        implicitHeight: Math.min(420, dialog.parent.height - 170)

        BusyIndicator {
            anchors.centerIn: parent
            implicitWidth: 32
            implicitHeight: 32
            running: dialog.policy.length === 0
            visible: running
        }
        ScrollView {
            anchors.fill: parent
            visible: dialog.policy.length > 0
            contentWidth: availableWidth
            clip: true
            Label {
                objectName: "privacyText"
                width: parent.width
                text: dialog.policy
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                lineHeight: 1.15
                opacity: 0.85
            }
        }
    }

    actions: [DialogButton { objectName: "privacyClose"; text: "Close"; onClicked: dialog.close() }]
}
