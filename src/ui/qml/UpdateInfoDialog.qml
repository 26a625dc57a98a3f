import QtQuick
import QtQuick.Controls

// A title and a message, with an optional action beside "Close".
AppDialog {
    id: dialog
    property string body: ""
    property string actionText: ""
    property var action: null

    function show(title, body, actionText, action) {
        dialog.title = title
        dialog.body = body
        dialog.actionText = actionText || ""
        dialog.action = action || null
        open()
    }

    Label {
        objectName: "updateInfoBody"
        width: parent.width
        text: dialog.body
        wrapMode: Text.Wrap
        opacity: 0.85
    }

    actions: [
        DialogButton {
            objectName: "updateInfoAction"
            visible: dialog.actionText.length > 0
            text: dialog.actionText
            onClicked: dialog.action()
        },
        DialogButton { objectName: "updateInfoClose"; text: "Close"; onClicked: dialog.close() }
    ]
}
