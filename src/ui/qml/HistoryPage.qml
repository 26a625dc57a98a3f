import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Item {
    id: page
    signal viewImage(string blobRef)

    // IDs swiped away whose deletion has not finished yet: their rows draw as nothing.
    property var dismissed: ({})

    function focusSearch() { search.forceActiveFocus() }

    Connections {
        target: history
        function onRemoveFinished(id) {
            const next = Object.assign({}, page.dismissed)
            delete next[id]
            page.dismissed = next
        }
    }

    function dismiss(id) {
        const next = Object.assign({}, dismissed)
        next[id] = true
        dismissed = next
        history.removeEntry(id)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        DragArea {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight
            Layout.leftMargin: 8
            Layout.rightMargin: 4

            RowLayout {
                id: header
                anchors.fill: parent
                spacing: 2

                TextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search clipboard history… (Enter to copy first match)"
                    leftPadding: 28
                    font.pixelSize: 12
                    selectByMouse: true
                    text: history.query
                    onTextEdited: history.query = text
                    onAccepted: history.copyFirst()
                    Component.onCompleted: forceActiveFocus()

                    Image {
                        source: "icons/search.svg"
                        sourceSize: Qt.size(18, 18)
                        opacity: 0.55
                        anchors.left: parent.left
                        anchors.leftMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                IconButton {
                    objectName: "settingsButton"
                    iconName: "settings"
                    tip: "Settings"
                    onClicked: history.page = "settings"
                }
                IconButton {
                    objectName: "devicesButton"
                    iconName: "devices"
                    tip: "Devices & Sync"
                    onClicked: history.page = "devices"
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                running: history.loading
                visible: running
                implicitWidth: 36
                implicitHeight: 36
            }

            Label {
                anchors.centerIn: parent
                width: parent.width - 40
                visible: !history.loading && history.errorText.length > 0
                text: history.errorText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                opacity: 0.8
            }

            EmptyState {
                anchors.centerIn: parent
                visible: !history.loading && history.errorText.length === 0 && list.count === 0
                searching: history.query.trim().length > 0
            }

            ListView {
                id: list
                objectName: "historyList"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.bottomMargin: 8
                visible: !history.loading && history.errorText.length === 0
                clip: true
                spacing: 4
                model: history.model
                boundsBehavior: Flickable.StopAtBounds
                // Rows that leave the view hand their tiles to the rows that come: making a tile
                // costs more than the search that changed the list.
                reuseItems: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                delegate: EntryTile {
                    width: ListView.view.width
                    dismissedNow: page.dismissed[entryId] === true
                    onCopyRequested: history.copyAt(index)
                    onPinRequested: history.togglePinAt(index)
                    onDeleteRequested: page.dismiss(entryId)
                    onViewRequested: page.viewImage(blobRef)
                }
            }
        }
    }
}
