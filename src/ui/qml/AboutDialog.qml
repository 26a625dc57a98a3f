import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    modal: true
    // The default dimming is light grey on the dark theme; darken instead.
    Overlay.modal: Rectangle { color: "#B3101114" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(320, parent.width - 40)
    title: "Brindle"
    standardButtons: Dialog.Close
    background: Rectangle { color: "#24272D"; radius: 10; border.color: "#30343C" }

    Label {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Version " + Qt.application.version + "\nA clipboard history for your desktop."
        opacity: 0.8
    }
}
