import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The way to the update check.
PanelCard {
    RowLayout {
        width: parent.width
        spacing: 12
        Image {
            source: "icons/update.svg"
            sourceSize: Qt.size(22, 22)
            opacity: 0.75
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: "Check for new version"; font.bold: true; Layout.fillWidth: true; wrapMode: Text.Wrap }
            Label {
                text: "Version " + settings.version + " · download updates here"
                opacity: 0.55
                font.pixelSize: 12
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
        TonalButton {
            objectName: "checkUpdatesButton"
            text: "Check for Updates"
            onClicked: updates.check()
        }
    }
}
