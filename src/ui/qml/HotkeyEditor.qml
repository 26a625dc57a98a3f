import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The hotkey: one chip per modifier, the main key, and the hotkey as it reads now.
Column {
    width: parent ? parent.width : implicitWidth
    spacing: 10

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: ["Win", "Ctrl", "Alt", "Shift"]
            Chip {
                objectName: "chip" + modelData
                text: modelData
                selected: settings.modifiers.indexOf(modelData) >= 0
                onClicked: settings.toggleModifier(modelData)
            }
        }
    }

    RowLayout {
        width: parent.width
        spacing: 10
        Label { text: "Main key"; font.bold: true }
        ComboBox {
            objectName: "mainKeySelect"
            implicitWidth: 96
            model: settings.allowedKeys
            currentIndex: settings.allowedKeys.indexOf(settings.hotkeyKey)
            onActivated: (index) => settings.chooseKey(settings.allowedKeys[index])
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "hotkeyLabel"
            text: settings.hotkeyLabel
            opacity: 0.55
        }
    }

    Hint {
        text: "Global hotkey to show the clipboard popup. Change if it conflicts with other software; failures are logged."
    }
}
