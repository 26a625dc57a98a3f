import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The devices page: this device, the pairing switch, pairing requests with their codes, the open
// connections, the paired devices, the devices found on the LAN and a box to dial one by address.
// Made anew each time the page opens, so its dial box and status start empty.
Item {
    id: panel

    readonly property color okColor: "#7BD88F"
    readonly property color errorColor: "#FF9B8A"
    readonly property color amber: "#F2B84B"

    // The line under the dial box, and whether it reports progress or a problem.
    property string dialStatus: ""
    property bool dialOk: false
    // The manual dial in flight and the host it went to; the Connect dials of discovered cards.
    property int manualTicket: 0
    property string manualHost: ""
    property var connectTickets: ({})

    function focusDial() { dialRow.focusField() }

    function _stateLabel(state) {
        switch (state) {
        case "connecting": return "Connecting"
        case "pairing": return "Awaiting confirmation"
        case "establishing": return "Establishing secure channel…"
        case "synced": return "Synced"
        default: return "Disconnected"
        }
    }

    function _dialManual() {
        const host = dialRow.text.trim()
        if (host.length === 0) {
            dialStatus = "Enter peer IP or hostname"
            dialOk = false
            return
        }
        manualHost = host
        manualTicket = devices.dial(host, devices.dialPort)
    }

    function _connect(host, port) {
        const next = Object.assign({}, connectTickets)
        next[devices.dial(host, port)] = true
        connectTickets = next
    }

    function _showDialError(error) {
        if (!error)
            return
        notice.close()
        notice.text = "Connection failed: " + error
        notice.open()
    }

    Connections {
        target: devices
        function onDialFinished(ticket, error) {
            if (ticket === panel.manualTicket) {
                panel.manualTicket = 0
                if (error.length === 0) {
                    dialRow.text = ""
                    panel.dialStatus = "Connecting to " + panel.manualHost + ", waiting for response…"
                    panel.dialOk = true
                } else {
                    panel.dialStatus = "Connection failed: " + error
                    panel.dialOk = false
                }
            } else if (panel.connectTickets[ticket]) {
                const next = Object.assign({}, panel.connectTickets)
                delete next[ticket]
                panel.connectTickets = next
                panel._showDialError(error)
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        implicitWidth: 36
        implicitHeight: 36
        running: devices.status === "loading"
        visible: running
    }

    PanelShell {
        anchors.fill: parent
        visible: devices.status === "failed"
        SectionTitle { text: "Sync service failed to start" }
        Hint { text: "Error: " + devices.failure }
    }

    PanelShell {
        objectName: "devicesPanel"
        anchors.fill: parent
        visible: devices.status === "ready"

        SelfCard {}
        PairingSwitchCard {}

        SectionTitle {
            visible: devices.pairingRequests.length > 0
            text: "Pairing requests"
        }
        Repeater {
            model: devices.pairingRequests
            delegate: PairingCard { request: modelData }
        }

        SectionTitle { text: "Active connections" }
        Repeater {
            model: devices.peers
            delegate: PeerCard { peer: modelData }
        }
        Hint {
            visible: devices.peers.length === 0
            text: "No connections. Devices on the same LAN are auto-discovered."
        }

        SectionTitle { text: "Paired devices" }
        Repeater {
            model: devices.paired
            delegate: PairedCard { device: modelData }
        }
        Hint {
            visible: devices.paired.length === 0
            text: "No paired devices yet. Tap an entry to reconnect."
        }

        SectionTitle { text: "LAN discovery" }
        Hint {
            visible: !devices.discoveryRunning
            text: "Discovery service is not running."
        }
        Repeater {
            model: devices.discoveryRunning ? devices.discovered : []
            delegate: DiscoveredCard { device: modelData }
        }
        Hint {
            visible: devices.discoveryRunning && devices.discovered.length === 0
            text: "Scanning _brindle._tcp …"
        }
        ManualDialRow {
            id: dialRow
            visible: devices.discoveryRunning
        }
    }

    ToolTip {
        id: notice
        objectName: "dialNotice"
        timeout: 4000
        x: (panel.width - width) / 2
        y: panel.height - height - 16
        width: Math.min(implicitWidth, panel.width - 32)
    }

    // A compact button that keeps its outline or fill without the shadows the software renderer
    // drops, so the main action reads as such.
    component CardButton: Button {
        id: cardButton
        property color fill: "transparent"
        readonly property bool filled: fill.a > 0
        implicitHeight: 32
        topInset: 0
        bottomInset: 0
        leftPadding: 14
        rightPadding: 14
        font.pixelSize: 12
        font.capitalization: Font.MixedCase
        contentItem: Label {
            text: cardButton.text
            font: cardButton.font
            color: cardButton.filled ? "#1D1F24" : Material.foreground
            opacity: cardButton.enabled ? 1.0 : 0.4
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: cardButton.filled ? Qt.lighter(cardButton.fill, cardButton.down ? 0.85 : cardButton.hovered ? 1.1 : 1.0)
                                     : (cardButton.hovered && cardButton.enabled ? "#333841" : "transparent")
            border.width: cardButton.filled ? 0 : 1
            border.color: cardButton.enabled ? "#5A606B" : "#3A3F47"
        }
    }

    // This device: its name, ID, key and port, and whether the listener runs.
    component SelfCard: PanelCard {
        RowLayout {
            width: parent.width
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: devices.self.running ? "#2E4A3A" : "#33363D"
                Image {
                    anchors.centerIn: parent
                    source: "icons/wifi.svg"
                    sourceSize: Qt.size(20, 20)
                    opacity: devices.self.running ? 1.0 : 0.35
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Label {
                    objectName: "selfTitle"
                    Layout.fillWidth: true
                    text: "This device" + "：" + devices.self.name
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "selfDetails"
                    Layout.fillWidth: true
                    text: "ID " + devices.self.id + " · " + "Pubkey" + " " + devices.self.key + "… · " + "Port" + " "
                          + devices.self.port + (devices.self.running ? "" : "(" + "Not running" + ")")
                    font.pixelSize: 11
                    opacity: 0.6
                    wrapMode: Text.WrapAnywhere
                }
                Label {
                    text: "Version " + devices.self.version
                    font.pixelSize: 11
                    opacity: 0.6
                }
            }
        }
    }

    // Whether devices that were never paired may pair now.
    component PairingSwitchCard: PanelCard {
        SwitchRow {
            objectName: "pairingSwitch"
            title: "Allow new pairing"
            subtitle: devices.allowNewPairing
                      ? "New devices can pair on connect; disable after pairing for public deployment"
                      : "Unpaired devices are silently rejected (paired devices unaffected)"
            value: devices.allowNewPairing
            onChanged: (value) => devices.setAllowNewPairing(value)
        }
    }

    // A device that waits for the user to compare its code; amber so it stands out.
    component PairingCard: PanelCard {
        id: pairingCard
        property var request
        objectName: "pairing-" + request.connKey
        color: "#3A2F14"
        border.color: panel.amber
        border.width: 1

        ColumnLayout {
            width: parent.width
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: "\"" + pairingCard.request.peerName + "\"" + " requests pairing (" + pairingCard.request.peerId + ")"
                wrapMode: Text.WrapAnywhere
            }
            Label {
                objectName: "pairingCode"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: pairingCard.request.code
                color: panel.amber
                font.pixelSize: 34
                font.bold: true
                font.letterSpacing: 6
                font.family: "monospace"
            }
            Hint {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Verify the 6-digit code matches the other device"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                CardButton {
                    objectName: "rejectButton"
                    text: "Reject"
                    onClicked: devices.rejectPairing(pairingCard.request.connKey)
                }
                CardButton {
                    objectName: "confirmButton"
                    text: "Confirm"
                    fill: panel.amber
                    onClicked: devices.confirmPairing(pairingCard.request.connKey)
                }
            }
        }
    }

    // One open connection and its state.
    component PeerCard: PanelCard {
        id: peerCard
        property var peer
        objectName: "peer-" + peer.key
        readonly property bool synced: peer.state === "synced"

        RowLayout {
            width: parent.width
            spacing: 10
            Image {
                source: "icons/link.svg"
                sourceSize: Qt.size(20, 20)
                opacity: peerCard.synced ? 1.0 : 0.35
            }
            Label {
                objectName: "peerText"
                Layout.fillWidth: true
                text: (peerCard.peer.peerName || peerCard.peer.peerId || "Device") + " (" + peerCard.peer.address + ")"
                      + " · " + panel._stateLabel(peerCard.peer.state)
                color: peerCard.synced ? panel.okColor : Material.foreground
                wrapMode: Text.Wrap
            }
            IconButton {
                objectName: "disconnectButton"
                iconName: "close"
                tip: "Disconnect"
                onClicked: devices.closePeer(peerCard.peer.key)
            }
        }
    }

    // A paired device: tap to reconnect, delete to unpair.
    component PairedCard: PanelCard {
        id: pairedCard
        property var device
        objectName: "paired-" + device.id

        MouseArea {
            objectName: "reconnectArea"
            width: parent.width
            height: pairedRow.height
            cursorShape: Qt.PointingHandCursor
            onClicked: devices.reconnectPeer(pairedCard.device.id)
        }
        RowLayout {
            id: pairedRow
            width: parent.width
            spacing: 10
            Image {
                source: "icons/computer.svg"
                sourceSize: Qt.size(20, 20)
                opacity: pairedCard.device.connected ? 1.0 : 0.35
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: pairedCard.device.name + " · " + (pairedCard.device.address || "Unknown address")
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "pairedState"
                    Layout.fillWidth: true
                    text: pairedCard.device.connected ? "Connected" + " · " + "Version" + " " + pairedCard.device.version
                                                      : "Disconnected · tap to reconnect"
                    font.pixelSize: 11
                    color: pairedCard.device.connected ? panel.okColor : Material.foreground
                    opacity: pairedCard.device.connected ? 1.0 : 0.55
                }
                // A verified phone installer received from a peer, handed to the system to open.
                CardButton {
                    objectName: "installUpdateButton"
                    Layout.topMargin: 4
                    visible: devices.apkUpdatePath !== ""
                    text: "Update downloaded — tap to install"
                    fill: panel.okColor
                    onClicked: devices.openUpdate()
                }
            }
            IconButton {
                objectName: "unpairButton"
                iconName: "delete"
                tip: "Unpair"
                onClicked: devices.unpair(pairedCard.device.id)
            }
        }
    }

    // A device announcing itself on the LAN; this device's own announcement has no button.
    component DiscoveredCard: PanelCard {
        id: discoveredCard
        property var device
        objectName: "discovered-" + device.id

        RowLayout {
            width: parent.width
            spacing: 10
            Image {
                source: discoveredCard.device.self ? "icons/home.svg" : "icons/computer.svg"
                sourceSize: Qt.size(20, 20)
                opacity: 0.8
            }
            Label {
                objectName: "discoveredText"
                Layout.fillWidth: true
                text: discoveredCard.device.self
                      ? discoveredCard.device.name + " (this device)"
                      : discoveredCard.device.name + " (" + (discoveredCard.device.host || "Unknown address") + ")"
                elide: Text.ElideRight
            }
            CardButton {
                objectName: "connectButton"
                visible: !discoveredCard.device.self
                text: "Connect"
                enabled: discoveredCard.device.host.length > 0
                onClicked: panel._connect(discoveredCard.device.host, discoveredCard.device.port)
            }
        }
    }

    // Dialling a peer by address, for peers that discovery does not reach.
    component ManualDialRow: Column {
        property alias text: hostField.text
        function focusField() { if (visible) hostField.forceActiveFocus() }
        onVisibleChanged: focusField()
        Component.onCompleted: focusField()
        width: parent ? parent.width : implicitWidth
        topPadding: 4
        spacing: 4

        RowLayout {
            width: parent.width
            spacing: 4
            TextField {
                id: hostField
                objectName: "dialField"
                Layout.fillWidth: true
                placeholderText: "Enter peer IP or hostname (cross-network sync)…"
                font.pixelSize: 12
                selectByMouse: true
                onAccepted: panel._dialManual()
            }
            IconButton {
                objectName: "dialButton"
                iconName: "arrow_forward"
                tip: "Connect"
                onClicked: panel._dialManual()
            }
        }
        Label {
            objectName: "dialStatus"
            width: parent.width
            visible: panel.dialStatus.length > 0
            text: panel.dialStatus
            color: panel.dialOk ? panel.okColor : panel.errorColor
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
