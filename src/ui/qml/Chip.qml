import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A toggle chip: when selected, its label and border take the accent colour over a tinted fill;
// there is no check mark.
AbstractButton {
    id: chip
    property bool selected: false

    hoverEnabled: true
    implicitWidth: label.implicitWidth + 28
    implicitHeight: 32

    contentItem: Label {
        id: label
        text: chip.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 13
        font.bold: chip.selected
        color: chip.selected ? chip.Material.accent : "#C9CCD2"
    }
    background: Rectangle {
        radius: 8
        color: chip.selected ? "#2A3B57" : (chip.hovered ? "#2F333B" : "transparent")
        border.width: 1
        border.color: chip.selected ? chip.Material.accent : "#4A4F59"
    }
}
