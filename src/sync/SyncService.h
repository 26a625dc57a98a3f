#pragma once

#include "core/ClipEntry.h"
#include "core/ClipLimits.h"
#include "core/Clock.h"
#include "protocol/ProtocolMessage.h"
#include "sync/Completion.h"
#include "sync/DeviceIdentity.h"
#include "sync/IncomingBlob.h"
#include "sync/PairedStore.h"
#include "sync/RelayClient.h"
#include "sync/SyncContent.h"
#include "sync/WsServer.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace brindle {

struct BlobChunkMessage;
struct BlobStartMessage;

// The state of one connection, in the order a connection goes through them.
enum class PeerState { connecting, pairing, establishing, synced, closed };
QString peerStateName(PeerState state);

// What the devices panel shows of one connection.
struct PeerUiState {
    QString key;
    std::optional<QString> peerId;
    std::optional<QString> peerName;
    QString address;
    PeerState state = PeerState::connecting;
    std::optional<QString> peerVersion;
    bool incoming = false;
};

// A pairing that waits for the local user to compare the code.
struct PairingRequest {
    QString connKey;
    QString peerId;
    QString peerName;
    QString code;
};

struct SyncServiceOptions {
    static constexpr Millis kHeartbeatEvery{10'000};
    static constexpr Millis kConnectingTimeout{10'000};
    static constexpr Millis kSilenceLimit{30'000};
    static constexpr Millis kPairingTimeout{120'000};
    // Of two automatic pairing attempts with the same relay peer, the second waits this long.
    static constexpr Millis kAutoPairInterval{120'000};
    // Until a peer has proven its key, every message it sends is a hello (four short strings:
    // an ID, a display name, a 64-character key and a version) or a handshake message (96 bytes
    // plus a small JSON payload with the ID and the name). Under 1 KiB in practice; 16 KiB leaves
    // room for a display name of a few thousand characters and is still 4096 times less than an
    // authenticated peer may send.
    static constexpr quint64 kPreAuthMessageBytes = 16 * 1024;
    // Before the handshake reads, a dialler has sent one frame (its handshake message 1).
    static constexpr std::size_t kPreAuthHeldFrames = 4;
    static constexpr qint64 kPreAuthHeldBytes = 2 * kPreAuthMessageBytes;
    // Incoming connections that have not finished their handshake (saying hello, waiting for the
    // users to pair, or in the handshake). Far more than a household's devices meeting at once;
    // with the bounds above they hold at most about 3 MiB.
    static constexpr int kMaxUnauthenticated = 64;
    // A fresh entry or image from a peer goes to the clipboard when it was made this recently.
    static constexpr Millis kClipboardWindow{60'000};
    // A peer is asked again for one entry's image at most this often on one connection.
    static constexpr Millis kBlobRequestThrottle{60'000};
    // After a peer's image entry was merged, its file is looked for this much later.
    static constexpr Millis kMissingBlobCheck{2'000};
    // Images a peer may be sending on one connection at once; an honest peer sends one per
    // push or broadcast under way.
    static constexpr int kMaxIncomingBlobs = 4;

    static std::vector<Millis> defaultReconnectDelays() {
        return {Millis(3'000), Millis(8'000), Millis(15'000), Millis(30'000), Millis(60'000)};
    }

    Clock* clock = &SystemClock::instance();
    // The listener; its clock and bridge bounds are set from the ones here.
    WsServerOptions server;
    // The port that reconnects dial on a paired device's stored address.
    quint16 peerPort = WsServerOptions::kDefaultPort;
    QString appVersion = QStringLiteral(BRINDLE_VERSION);
    Millis heartbeatEvery = kHeartbeatEvery;
    Millis connectingTimeout = kConnectingTimeout;
    Millis silenceLimit = kSilenceLimit;
    Millis pairingTimeout = kPairingTimeout;
    Millis autoPairInterval = kAutoPairInterval;
    std::vector<Millis> reconnectDelays = defaultReconnectDelays();
    quint64 preAuthMessageBytes = kPreAuthMessageBytes;
    std::size_t preAuthHeldFrames = kPreAuthHeldFrames;
    qint64 preAuthHeldBytes = kPreAuthHeldBytes;
    int maxUnauthenticated = kMaxUnauthenticated;
    Millis clipboardWindow = kClipboardWindow;
    Millis blobRequestThrottle = kBlobRequestThrottle;
    Millis missingBlobCheck = kMissingBlobCheck;
    int maxIncomingBlobs = kMaxIncomingBlobs;
    // What an entry from a peer may hold: the same as a local capture.
    ClipLimits limits;
    // Where the phone installer to hand out is looked for first; empty: the running executable's
    // folder. The data directory is looked in after it.
    QString installerDir;
};

// The sync engine: owns every connection to other devices, from the WebSocket through the
// hello, pairing and the Noise session to the heartbeat, closing and reconnecting, and keeps the
// history and its images in step with every synced peer. Emits changed() after every change the
// devices panel can see and after every merge that changed the history.
class SyncService : public QObject {
    Q_OBJECT
public:
    struct Conn;
    using ConnPtr = std::shared_ptr<Conn>;

    SyncService(DeviceIdentity identity, PairedStore& paired, SyncContent content, QString settingsFile,
                SyncServiceOptions options = {}, QObject* parent = nullptr);
    ~SyncService() override;

    // Loads the pairing setting, starts the listener, reconnects paired devices and starts the
    // heartbeat. Throws the listener's error from its third failed start on.
    void start();
    // Closes every connection (with close frames, at once) without reconnecting, and the listener.
    QCoro::Task<> stop();
    // Dials every paired device that has no connection.
    void reconnectAll();
    // Opens a connection and says hello. Gives nothing on success, else a text for the user.
    QCoro::Task<std::optional<QString>> dial(QString host, quint16 port);
    void confirmPairing(const QString& connKey);
    void rejectPairing(const QString& connKey);
    void reconnectPeer(const QString& deviceId);
    QCoro::Task<> unpair(QString deviceId);
    void closePeer(const QString& connKey);
    void setAllowNewPairing(bool value);
    // Adopts the first relay client it is given (later ones are dropped) and starts it: peers
    // reach this device through it, and the peers it offers are paired with automatically.
    void attachRelay(std::unique_ptr<RelayClient> client);
    // Connects the relay client at once, if there is one.
    void refreshRelay();
    bool hasRelay() const { return _relay != nullptr; }
    // Pushes a new capture, or the tombstone of an entry the user deleted, to every synced peer.
    // A peer whose link fails is closed; the others still get the entry.
    QCoro::Task<> broadcastEntry(ClipEntry entry);

    bool allowNewPairing() const { return _allowNewPairing; }
    QList<PeerUiState> peers() const;
    QList<PairingRequest> pairingRequests() const { return _pairingRequests; }
    bool serverRunning() const { return _server.isRunning(); }
    // The bound listener port, for a listener asked to pick one.
    quint16 serverPort() const { return _server.port(); }
    const DeviceIdentity& identity() const { return _identity; }
    // The share of a phone installer received so far, counting what was held before a resumed
    // transfer; none while no installer transfer runs.
    std::optional<double> apkProgress() const { return _apkProgress; }
    // The last verified installer received in this run.
    std::optional<QString> apkUpdatePath() const { return _apkUpdatePath; }

    // A short text of an error's text form: without a leading "SomethingException: " and cut
    // before a trace.
    static QString errText(const QString& textForm);

signals:
    void changed();

private:
    friend struct SyncServiceProbe; // tests look at the transfer state

    // Connections and control messages.
    void _onConnection(std::unique_ptr<WsBridge> bridge, const QString& address);
    QCoro::Task<std::variant<ConnPtr, QString>> _createOutgoing(QString host, quint16 port,
                                                                std::optional<QString> expectDeviceId = {});
    ConnPtr _register(std::unique_ptr<WsBridge> bridge, const QString& address, bool incoming);
    void _watch(const ConnPtr& conn);
    void _onControl(const ConnPtr& conn, const Json& message);
    QCoro::Task<> _closeConn(ConnPtr conn, bool notify = true, bool reconnect = true);
    void _closeLater(const ConnPtr& conn, bool notify = true, bool reconnect = true);
    Json _helloFrame() const;
    bool _hasLiveConn(const QString& deviceId) const;
    ConnPtr _readyConnOf(const QString& deviceId) const;
    ConnPtr _connByKey(const QString& key) const;
    void _lift(const ConnPtr& conn);

    // Heartbeat, reconnects and the pairing setting.
    void _heartbeatTick();
    void _scheduleReconnect(const QString& deviceId);
    QCoro::Task<> _reconnectNow(QString deviceId);
    void _loadSettings();
    void _notify();

    // Hello, pairing and the session.
    void _onHello(const ConnPtr& conn, const Json& hello);
    void _addPairingRequest(const ConnPtr& conn);
    void _removePairingRequests(const QString& connKey);
    void _maybeProceedPairing(const ConnPtr& conn);
    QCoro::Task<> _establishNoise(ConnPtr conn);
    QCoro::Task<bool> _resolveDuplicate(ConnPtr conn);

    // Connections through the relay.
    QCoro::Task<bool> _dialViaRelay(QString deviceId, bool autoPair = false);
    QCoro::Task<> _onRelayIncoming(QString from, QString name, QString session, bool autoPair);
    QCoro::Task<> _maybeAutoPair(QString deviceId, QString name);
    ConnPtr _registerRelayed(std::unique_ptr<WsBridge> bridge, const QString& deviceId, bool incoming,
                             bool autoPair);

    // Entry synchronisation.
    void _onProtocolMessage(const ConnPtr& conn, const ProtocolMessagePtr& message);
    QCoro::Task<> _handleMessage(ConnPtr conn, ProtocolMessagePtr message);
    QCoro::Task<> _sendSummary(ConnPtr conn);
    // Pushes what the peer's summary lacks, and the deletions of entries it still lists as live.
    QCoro::Task<> _pushMissing(ConnPtr conn, QSet<QString> peerLive, QSet<QString> peerTomb);
    QCoro::Task<> _pushRequested(ConnPtr conn, QStringList ids);
    QCoro::Task<> _pushEntries(ConnPtr conn, std::vector<ClipEntry> entries);
    QCoro::Task<> _applyRemote(ConnPtr conn, ClipEntry entry);
    // What a merge that changed the history leads to: a fresh text on the clipboard, a later
    // look for an image's file.
    QCoro::Task<> _afterMerge(ConnPtr conn, ClipEntry entry);
    QCoro::Task<> _writeClipboardText(QString text);
    void _checkBlobsLater(const ConnPtr& conn);
    bool _isRecent(const ClipEntry& entry) const;
    void _dropPeer(const ConnPtr& conn, const QString& why);

    // Blob transfer.
    static QString _incomingKey(const Conn& conn, const QString& ref);
    QCoro::Task<> _sendBlob(ConnPtr conn, std::optional<QString> ref);
    QCoro::Task<> _doSendBlob(ConnPtr conn, QString ref);
    QCoro::Task<> _sendFileBlob(ConnPtr conn, QString ref, BlobStore::OpenBlob blob);
    // Puts one transfer on the wire: its start, a chunk for each block `nextBlock` gives until it
    // gives an empty one, and its end.
    QCoro::Task<> _sendTransfer(ConnPtr conn, std::shared_ptr<BlobStartMessage> start,
                                std::function<QByteArray()> nextBlock);
    // Waits while the link holds more unsent bytes than a few chunks.
    QCoro::Task<> _peerKeepsUp(ConnPtr conn);
    void _onBlobStart(const ConnPtr& conn, const BlobStartMessage& message);
    void _onBlobChunk(const ConnPtr& conn, const BlobChunkMessage& message);
    QCoro::Task<> _onBlobEnd(ConnPtr conn, QString ref);
    QCoro::Task<> _writeClipboardImage(QByteArray png);
    QCoro::Task<> _requestMissingBlobs(ConnPtr conn);
    QCoro::Task<> _repairBlob(ConnPtr conn, QString ref);
    bool _markBlobReq(Conn& conn, const QString& entryId);
    void _dropBlobState(const Conn& conn);
    // Throws when the peer already sends as many blobs at once as it may.
    void _checkIncomingRoom(const Conn& conn, const QString& key) const;

    // The phone installer.
    QCoro::Task<> _serveApk(ConnPtr conn, std::int64_t offset);
    QCoro::Task<std::optional<QString>> _findLocalApk() const;
    QString _updateDir() const;
    QString _updatePartFile() const;
    void _onApkStart(const ConnPtr& conn, const BlobStartMessage& message);
    void _onApkChunk(const IncomingBlob& transfer);
    QCoro::Task<> _onApkEnd(QString ref, IncomingBlob transfer);

    DeviceIdentity _identity;
    PairedStore& _paired;
    SyncContent _content;
    QString _settingsFile;
    SyncServiceOptions _options;
    Clock& _clock;
    WsServer _server;
    std::vector<ConnPtr> _conns; // in creation order
    QList<PairingRequest> _pairingRequests;
    std::map<QString, Clock::TimerId> _reconnectTimers;
    std::map<QString, int> _reconnectAttempts;
    ClockTimer _heartbeat;
    int _connSeq = 0;
    bool _started = false;
    int _serverFailures = 0;
    bool _allowNewPairing = true;
    std::map<QString, IncomingBlob> _incoming;
    std::map<QString, std::shared_ptr<Completion>> _blobSends;
    std::optional<double> _apkProgress;
    std::optional<QString> _apkUpdatePath;
    // When each relay peer was last dialled for an automatic pairing.
    std::map<QString, std::int64_t> _autoPairAt;
    // Last, so that it goes first: its callbacks reach into everything above.
    std::unique_ptr<RelayClient> _relay;
};

} // namespace brindle
