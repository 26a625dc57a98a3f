import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The full image of an entry, scaled to fit, with pan and zoom.
Dialog {
    id: viewer
    objectName: "imageViewer"
    property string blobRef: ""

    function show(ref) {
        blobRef = ref
        zoom.scale = 1
        open()
    }

    modal: true
    // The default dimming is light grey on the dark theme; darken instead.
    Overlay.modal: Rectangle { color: "#B3101114" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(720, parent.width - 24)
    height: parent.height * 0.8
    padding: 8
    background: Rectangle { color: "#1D1F24"; radius: 10; border.color: "#30343C" }

    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.alignment: Qt.AlignRight
            IconButton { iconName: "reload"; tip: "Reload"; onClicked: history.reloadBlobs() }
            IconButton { iconName: "close"; onClicked: viewer.close() }
        }
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: Math.max(width, picture.paintedWidth * zoom.scale)
            contentHeight: Math.max(height, picture.paintedHeight * zoom.scale)

            Item {
                id: zoom
                width: flick.contentWidth
                height: flick.contentHeight
                property real scale: 1
                Image {
                    id: picture
                    width: flick.width * zoom.scale
                    height: flick.height * zoom.scale
                    anchors.centerIn: parent
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: viewer.opened && viewer.blobRef.length > 0
                            ? history.blobUrl(viewer.blobRef, history.blobRevision) : ""
                }
            }
            WheelHandler {
                onWheel: (event) => {
                    zoom.scale = Math.max(1, Math.min(8, zoom.scale * (event.angleDelta.y > 0 ? 1.2 : 1 / 1.2)))
                }
            }
            PinchHandler {
                target: null
                onActiveScaleChanged: zoom.scale = Math.max(1, Math.min(8, activeScale))
            }
            Label {
                anchors.centerIn: parent
                width: parent.width - 40
                visible: picture.status === Image.Error
                text: "Image file missing — auto re-fetch requested; tap refresh to retry"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                opacity: 0.7
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: picture.status === Image.Loading
                visible: running
            }
        }
        Item { Layout.preferredHeight: 12 }
    }
}
