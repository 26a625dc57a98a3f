import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One history row. Swiping it to the right deletes it; a click anywhere but the buttons copies it.
SwipeDelegate {
    id: tile
    objectName: "entry-" + entryId

    property bool dismissedNow: false
    signal copyRequested()
    signal pinRequested()
    signal deleteRequested()
    signal viewRequested()

    visible: !dismissedNow
    // A row whose deletion failed comes back closed, not still swiped aside. Without a transition
    // the close completes at once: after an animated close Qt 6.4 leaves the swipe marked complete,
    // and the next press on the row then recurses without end.
    swipe.transition: null
    onDismissedNowChanged: if (!dismissedNow) swipe.close()
    height: dismissedNow ? 0 : implicitHeight
    padding: 10
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true

    background: Rectangle {
        radius: 8
        color: tile.hovered ? "#2A2E36" : "#24272D"
    }

    swipe.left: Rectangle {
        width: parent.width
        height: parent.height
        radius: 8
        color: "#D5454B"
        Image {
            source: "icons/delete.svg"
            sourceSize: Qt.size(22, 22)
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    swipe.onCompleted: deleteRequested()

    onClicked: copyRequested()

    contentItem: RowLayout {
        spacing: 4

        ImageThumb {
            visible: isImage
            blobRef: model.blobRef
            surround: tile.background.color
            Layout.rightMargin: 6
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: mainText
                maximumLineCount: 3
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: "#EDEEF0"
            }
            Label {
                text: subtitle
                font.pixelSize: 11
                opacity: 0.5
            }
        }

        IconButton {
            objectName: "zoomButton"
            visible: isImage
            iconName: "zoom"
            tip: "View full image"
            onClicked: tile.viewRequested()
        }
        IconButton {
            objectName: "pinButton"
            iconName: pinned ? "pin_filled" : "pin"
            iconOpacity: pinned ? 1.0 : 0.55
            tip: pinned ? "Unpin" : "Pin"
            onClicked: tile.pinRequested()
        }
        IconButton {
            objectName: "deleteButton"
            iconName: "close"
            iconOpacity: 0.55
            tip: "Delete"
            onClicked: tile.deleteRequested()
        }
    }
}
