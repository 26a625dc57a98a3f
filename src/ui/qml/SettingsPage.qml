import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings panel: every control writes its setting at once; nothing here is kept apart
// from the settings themselves.
PanelShell {
    id: page
    signal aboutRequested()

    SectionTitle { text: "History" }
    PanelCard {
        Column {
            width: parent.width
            spacing: 12
            SelectRow {
                objectName: "maxEntriesSelect"
                title: "Max entries"
                subtitle: "Oldest entries are removed when limit is reached; pinned entries are exempt"
                options: settings.maxEntriesOptions
                value: settings.shownMaxEntries
                onChanged: (option) => settings.chooseMaxEntries(option)
            }
            SelectRow {
                objectName: "retentionSelect"
                title: "Retention"
                subtitle: "Auto-deleted after this period (including synced tombstones); pinned exempt"
                options: settings.retentionDaysOptions
                labelOf: (days) => settings.retentionLabel(days)
                value: settings.shownRetentionDays
                onChanged: (option) => settings.chooseRetentionDays(option)
            }
        }
    }

    SectionTitle { text: "Search" }
    PanelCard {
        Column {
            width: parent.width
            spacing: 2
            Label { text: "FTS5 full-text index enabled"; font.bold: true }
            Label {
                objectName: "ftsStatus"
                width: parent.width
                wrapMode: Text.Wrap
                opacity: 0.55
                font.pixelSize: 12
                text: settings.ftsAvailable ? "FTS5 full-text index active (substring search, CJK + Latin)"
                                            : "Full-text index unavailable; falling back to LIKE (same results, slower on large data)"
            }
        }
    }

    SectionTitle { text: "Hotkey" }
    PanelCard {
        HotkeyEditor {}
    }

    SectionTitle { text: "Startup" }
    PanelCard {
        SwitchRow {
            objectName: "autoStartSwitch"
            title: "Start on login"
            subtitle: Qt.platform.os === "windows" ? "Auto-start and minimize to tray after Windows login"
                                                   : "Auto-start and minimize to tray after login"
            value: settings.autoStart
            onChanged: (on) => settings.chooseAutoStart(on)
        }
    }

    SectionTitle { text: "About" }
    PanelCard {
        RowLayout {
            width: parent.width
            spacing: 12
            Image {
                source: "icons/info.svg"
                sourceSize: Qt.size(22, 22)
                opacity: 0.75
            }
            Label {
                text: "Brindle " + settings.version
                font.bold: true
                Layout.fillWidth: true
            }
            TonalButton {
                objectName: "aboutButton"
                text: "About"
                onClicked: page.aboutRequested()
            }
        }
    }

    SectionTitle { text: "Updates" }
    UpdateEntryCard {}

    Hint { text: "Settings take effect immediately and are saved locally." }
}
