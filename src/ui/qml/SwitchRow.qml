import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
        id: toggle
        checked: row.value
        onToggled: row.changed(checked)
        // Material draws the knob with a shadow, which the software renderer leaves out: the
        // knob would vanish. A flat track and knob read the same on every renderer.
        indicator: Rectangle {
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            implicitWidth: 40
            implicitHeight: 22
            radius: 11
            color: toggle.checked ? "#3F5A86" : "#3A3E47"
            border.color: toggle.checked ? toggle.Material.accent : "#5A5F6B"
            Rectangle {
                x: toggle.checked ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: toggle.checked ? toggle.Material.accent : "#AEB3BC"
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
