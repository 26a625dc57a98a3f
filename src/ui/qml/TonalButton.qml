import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button on an accent-tinted fill: clearly a button without shouting.
Button {
    id: button
    flat: true
    font.capitalization: Font.MixedCase
    Material.foreground: Material.accent
    leftPadding: 16
    rightPadding: 16
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 34
        radius: 17
        color: button.down ? "#3A4C6B" : (button.hovered ? "#34445F" : "#2C3A52")
    }
}
