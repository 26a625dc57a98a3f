import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One line of the about dialog: icon, "Label:", and the value, the whole row clickable.
ItemDelegate {
    id: row
    property string iconName: ""
    property string label: ""
    property string value: ""
    property color valueColor: "#8AB4F8"

    width: parent ? parent.width : implicitWidth
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    background: Rectangle {
        radius: 8
        color: row.down ? "#343945" : (row.hovered ? "#2D313A" : "transparent")
    }

    contentItem: RowLayout {
        spacing: 10
        Image {
            source: "icons/" + row.iconName + ".svg"
            sourceSize: Qt.size(18, 18)
            opacity: 0.7
        }
        Label {
            text: row.label + ":"
            opacity: 0.8
        }
        Label {
            Layout.fillWidth: true
            text: row.value
            color: row.valueColor
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
        }
    }
}
