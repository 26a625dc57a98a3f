import QtQuick

// A 72 × 48 preview of an image entry, decoded small; a placeholder while it cannot be shown.
Item {
    id: thumb
    property string blobRef: ""
    // The colour around the thumbnail, which rounds its corners off.
    property color surround: "#24272D"
    implicitWidth: 72
    implicitHeight: 48

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "#30343C"
        visible: picture.status !== Image.Ready
        Image {
            anchors.centerIn: parent
            source: "icons/image.svg"
            sourceSize: Qt.size(22, 22)
            opacity: 0.5
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        source: thumb.blobRef.length > 0 ? history.blobUrl(thumb.blobRef, history.blobRevision) : ""
        sourceSize.width: 216
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        clip: true
    }

    // Qt Quick 6.4 has no mask effect: a ring in the surrounding colour rounds the corners.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 9
        color: "transparent"
        border.width: 4
        border.color: thumb.surround
        visible: picture.status === Image.Ready
    }
}
