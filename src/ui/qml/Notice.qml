import QtQuick
import QtQuick.Controls

// A short message at the bottom of the popup, above any dialog, gone after a moment.
Popup {
    id: notice
    property alias text: label.text
    property int duration: 2000

    function show(message) {
        text = message
        hideTimer.restart()
        open()
    }

    parent: Overlay.overlay
    closePolicy: Popup.NoAutoClose
    focus: false
    x: (parent.width - width) / 2
    y: parent.height - height - 20
    padding: 10
    leftPadding: 18
    rightPadding: 18
    background: Rectangle { radius: 8; color: "#3A3F4A" }
    contentItem: Label { id: label; objectName: "noticeText"; color: "#EDEEF0" }

    Timer {
        id: hideTimer
        interval: notice.duration
        onTriggered: notice.close()
    }
}
