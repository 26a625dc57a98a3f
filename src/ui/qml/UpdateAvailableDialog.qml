import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A newer version: what it is, when it came out, what changed, and the way to it.
AppDialog {
    id: dialog
    property var outcome: ({})

    function show(outcome) {
        dialog.outcome = outcome
        open()
    }

    title: "Update available"

    ColumnLayout {
        width: parent.width
        spacing: 8

        Label {
            objectName: "updateVersion"
            textFormat: Text.StyledText
            text: "New version: <b><font color=\"#7BD88F\">" + (dialog.outcome.version || "") + "</font></b>"
        }
        Label {
            visible: (dialog.outcome.releaseDate || "").length > 0
            text: "Released: " + (dialog.outcome.releaseDate || "")
            opacity: 0.7
        }
        Label {
            visible: (dialog.outcome.releaseNotes || "").length > 0
            Layout.topMargin: 4
            text: "Release notes"
            font.bold: true
        }
        ScrollView {
            visible: (dialog.outcome.releaseNotes || "").length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(170, notes.implicitHeight)
            contentWidth: availableWidth
            clip: true
            Label {
                id: notes
                objectName: "updateNotes"
                width: parent.width
                text: dialog.outcome.releaseNotes || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                opacity: 0.85
            }
        }
    }

    actions: [
        DialogButton { objectName: "updateLater"; text: "Later"; onClicked: dialog.close() },
        DialogButton {
            objectName: "updateDownload"
            // A single & would mark a keyboard shortcut and vanish.
            text: "Download && Install"
            emphasised: true
            onClicked: updates.startDownload()
        }
    ]
}
