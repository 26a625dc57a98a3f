import QtQuick
import QtQuick.Controls

Label {
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: 12
    opacity: 0.5
}
