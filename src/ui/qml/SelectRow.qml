import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    property string title: ""
    property string subtitle: ""
    property var value
    property var options: []
    // Turns an option into its label.
    property var labelOf: (option) => String(option)
    signal changed(var value)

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
    ComboBox {
        model: row.options.map(row.labelOf)
        currentIndex: row.options.indexOf(row.value)
        onActivated: (index) => row.changed(row.options[index])
    }
}
