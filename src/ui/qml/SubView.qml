import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A sub-page under a header with a back button; the page's own panel fills the rest.
ColumnLayout {
    id: view
    property string title: ""
    default property alias content: body.data
    spacing: 0

    DragArea {
        Layout.fillWidth: true
        Layout.preferredHeight: 40

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            spacing: 4
            IconButton {
                objectName: "backButton"
                iconName: "back"
                tip: "Back to History"
                onClicked: history.page = "history"
            }
            Label {
                Layout.fillWidth: true
                text: view.title
                font.pixelSize: 16
                font.bold: true
            }
        }
    }

    Item {
        id: body
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
