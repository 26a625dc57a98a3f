import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The popup: one frameless window whose pages are the history and, under a common header,
// the devices and settings panels.
Window {
    id: window
    title: "Brindle"
    color: "transparent"

    Material.theme: Material.Dark
    Material.accent: "#8AB4F8"
    Material.background: "#1D1F24"

    signal aboutRequested()
    onAboutRequested: dialogs.showAbout()

    // The page's text box takes the keyboard whenever the popup comes up.
    function focusPage() {
        if (history.page === "history")
            historyPage.focusSearch()
        else if (history.page === "devices" && devicesPanel.item)
            devicesPanel.item.focusDial()
    }
    onActiveChanged: if (active) focusPage()
    // Shown again soon after hiding, the window may keep its activation and not report it anew.
    Connections {
        target: popup
        function onVisibleChanged() { if (popup.visible) window.focusPage() }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        // An open dialog closes on its own first.
        enabled: !imageViewer.opened && !dialogs.anyShown
        onActivated: history.handleEscape()
    }

    Rectangle {
        anchors.fill: parent
        color: "#1D1F24"
        radius: 12
        border.color: "#30343C"
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            DragArea {
                Layout.fillWidth: true
                Layout.preferredHeight: 16
            }

            HistoryPage {
                id: historyPage
                visible: history.page === "history"
                Layout.fillWidth: true
                Layout.fillHeight: true
                onViewImage: (blobRef) => imageViewer.show(blobRef)
            }

            SubView {
                visible: history.page !== "history"
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: history.page === "devices" ? "Devices & Sync" : "Settings"

                Loader {
                    id: devicesPanel
                    anchors.fill: parent
                    active: history.page === "devices"
                    sourceComponent: DevicesPanel {}
                }

                SettingsPage {
                    anchors.fill: parent
                    visible: history.page === "settings"
                    onAboutRequested: dialogs.showAbout()
                }
            }
        }
    }

    ImageViewer {
        id: imageViewer
    }

    PopupDialogs {
        id: dialogs
    }
}
