import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A dialog's button: flat in the accent colour, or filled when it is the one to press.
Button {
    id: button
    property bool emphasised: false
    flat: !emphasised
    font.capitalization: Font.MixedCase
    Material.foreground: emphasised ? "#10131A" : Material.accent
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 18
        color: button.emphasised ? (button.down ? "#6F9BE6" : button.hovered ? "#9DC1FA" : "#8AB4F8")
                                 : (button.down ? "#34445F" : button.hovered ? "#2C3443" : "transparent")
    }
}
