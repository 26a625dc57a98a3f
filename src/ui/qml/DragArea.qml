import QtQuick

// Moves the window when dragged; a double click maximises or restores it. Controls placed
// inside stay clickable because they sit above the area.
MouseArea {
    acceptedButtons: Qt.LeftButton
    onPressed: popup.startDrag()
    onDoubleClicked: popup.toggleMaximized()
}
