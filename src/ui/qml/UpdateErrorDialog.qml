import QtQuick
import QtQuick.Controls

// What went wrong, selectable and copyable.
AppDialog {
    id: dialog
    property string message: ""
    signal copied()

    function show(text) {
        message = text
        open()
    }

    title: "Update check failed"

    TextEdit {
        objectName: "updateErrorText"
        width: parent.width
        text: dialog.message
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        color: "#EDEEF0"
        selectionColor: "#3D5A8A"
        font.pixelSize: 13
    }

    actions: [
        DialogButton {
            objectName: "updateErrorCopy"
            text: "Copy"
            onClicked: {
                updates.copyText(dialog.message)
                if (dialog.visible) dialog.copied()
            }
        },
        DialogButton { objectName: "updateErrorClose"; text: "Close"; onClicked: dialog.close() }
    ]
}
