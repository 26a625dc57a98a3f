import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Shown while the update service is asked; only the answer closes it.
AppDialog {
    closePolicy: Popup.NoAutoClose
    preferredWidth: 240
    topPadding: 22
    bottomPadding: 22
    footer: null

    Row {
        spacing: 14
        BusyIndicator {
            implicitWidth: 26
            implicitHeight: 26
            running: true
            Material.accent: "#8AB4F8"
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: "Checking for updates…"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
