import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool value: false
    signal changed(bool value)

    width: parent ? parent.width : implicitWidth
    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label { text: row.title; font.bold: true; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Label {
            text: row.subtitle
            visible: text.length > 0
            opacity: 0.55
            font.pixelSize: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
    Switch {
        checked: row.value
        onToggled: row.changed(checked)
    }
}
