import QtQuick
import QtQuick.Controls

// The scrolling body of a panel: its children stacked with a small margin.
ScrollView {
    id: shell
    default property alias children: column.data
    contentWidth: availableWidth
    clip: true

    Column {
        id: column
        x: 12
        width: shell.availableWidth - 24
        topPadding: 4
        bottomPadding: 12
        spacing: 8
    }
}
