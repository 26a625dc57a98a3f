import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    property bool searching: false
    spacing: 8

    Image {
        Layout.alignment: Qt.AlignHCenter
        source: searching ? "icons/search_off.svg" : "icons/clipboard.svg"
        sourceSize: Qt.size(44, 44)
        opacity: 0.35
    }
    Label {
        objectName: "emptyTitle"
        Layout.alignment: Qt.AlignHCenter
        text: searching ? "No matching records" : "No clipboard history"
        font.pixelSize: 15
        opacity: 0.8
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: searching ? "Try a different keyword" : "Copy any text (Ctrl+C) and it will appear here"
        font.pixelSize: 12
        opacity: 0.5
    }
}
