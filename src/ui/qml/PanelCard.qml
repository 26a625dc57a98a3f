import QtQuick

// A faintly lighter rounded card around one group of controls.
Rectangle {
    default property alias content: inner.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: inner.childrenRect.height + 24
    radius: 10
    color: "#262A31"

    Item {
        id: inner
        x: 12
        y: 12
        width: parent.width - 24
        height: childrenRect.height
    }
}
