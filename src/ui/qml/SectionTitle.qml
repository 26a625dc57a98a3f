import QtQuick
import QtQuick.Controls

Label {
    topPadding: 8
    font.pixelSize: 11
    font.bold: true
    font.letterSpacing: 0.8
    font.capitalization: Font.AllUppercase
    opacity: 0.55
}
