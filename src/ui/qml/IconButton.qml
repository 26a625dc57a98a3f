import QtQuick
import QtQuick.Controls

ToolButton {
    id: button
    property string iconName: ""
    property string tip: ""
    property real iconOpacity: 0.75

    implicitWidth: 30
    implicitHeight: 32
    padding: 0
    hoverEnabled: true
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tip

    contentItem: Image {
        source: "icons/" + button.iconName + ".svg"
        sourceSize: Qt.size(20, 20)
        fillMode: Image.Pad
        opacity: button.hovered ? 1.0 : button.iconOpacity
    }
}
