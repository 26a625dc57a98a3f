import QtQuick
import QtQuick.Controls

// Every dialog of the popup beside the image viewer: about and privacy, and those of the
// update check, which it runs in answer to the update controller.
Item {
    id: dialogs
    readonly property bool anyShown: aboutDialog.visible || privacyDialog.visible || checking.visible
                                     || info.visible || error.visible || available.visible

    function showAbout() { aboutDialog.open() }

    AboutDialog {
        id: aboutDialog
        objectName: "aboutDialog"
        onPrivacyRequested: privacyDialog.open()
    }
    PrivacyDialog { id: privacyDialog; objectName: "privacyDialog" }

    UpdateCheckingDialog { id: checking; objectName: "updateCheckingDialog" }
    UpdateInfoDialog { id: info; objectName: "updateInfoDialog" }
    UpdateErrorDialog {
        id: error
        objectName: "updateErrorDialog"
        onCopied: notice.show("Copied")
    }
    UpdateAvailableDialog { id: available; objectName: "updateAvailableDialog" }
    Notice { id: notice; objectName: "notice" }

    Connections {
        target: updates
        function onCheckStarted() { checking.open() }
        function onCheckFinished(result) {
            checking.close()
            switch (result.status) {
            case "updateAvailable":
                available.show(result)
                break
            case "upToDate":
                info.show("You are up to date",
                          "You have the latest version (" + (result.version || settings.version) + ").")
                break
            case "noRelease":
                info.show("No release yet",
                          "No release published on the server yet — try again later or get the installer from the website.",
                          "Open website", () => { info.close(); updates.openWebsite() })
                break
            default:
                error.show(result.message || "unknown error")
            }
        }
        function onDownloadFinished(failure) {
            available.close()
            if (failure.length > 0) {
                error.show(failure)
            } else {
                info.show("Download started",
                          "Opened the download address with your default app. Run the downloaded installer when done: it closes this program and upgrades in place.")
            }
        }
    }
}
