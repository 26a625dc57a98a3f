import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The popup's modal dialog: dark, rounded, centred, with its buttons at the bottom right.
Dialog {
    id: dialog
    // The buttons, left to right.
    property alias actions: actionRow.data
    // How wide the content would like to be; the window may allow less.
    property int preferredWidth: 340

    // Declared anywhere, shown over the whole popup.
    parent: Overlay.overlay
    modal: true
    // The default dimming is light grey on the dark theme; darken instead.
    Overlay.modal: Rectangle { color: "#B3101114" }
    anchors.centerIn: parent
    width: Math.min(preferredWidth + leftPadding + rightPadding, parent.width - 24)
    leftPadding: 22
    rightPadding: 22
    topPadding: title.length > 0 ? 10 : 22
    bottomPadding: 4

    background: Rectangle {
        color: "#252830"
        radius: 14
        border.color: "#343843"
    }
    header: Label {
        visible: dialog.title.length > 0
        text: dialog.title
        font.pixelSize: 17
        font.bold: true
        elide: Text.ElideRight
        leftPadding: 22
        rightPadding: 22
        topPadding: 20
    }
    footer: Item {
        implicitHeight: actionRow.implicitHeight + 28
        RowLayout {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
        }
    }
}
