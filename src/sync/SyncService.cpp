/*
 * Covers the sync service's set-up, its teardown, the list of peers for the UI and the stored
 * switch for new pairings. The constructor wires the server so that each new bridge arrives in
 * _onConnection(). The switch lives in _allowNewPairing: _loadSettings() fills it from the
 * settings file, setAllowNewPairing() changes and saves it, and both announce it through
 * changed().
 */
#include "core/Files.h"
#include "core/Log.h"
#include "sync/SyncService_p.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace brindle {

QString peerStateName(PeerState state) {
    // Without a default case the compiler can warn when a new state is not handled here.
    switch (state) {
    case PeerState::connecting:
        return QStringLiteral("connecting");
    case PeerState::pairing:
        return QStringLiteral("pairing");
    case PeerState::establishing:
        return QStringLiteral("establishing");
    case PeerState::synced:
        return QStringLiteral("synced");
    case PeerState::closed:
        break;
    }
    return QStringLiteral("closed");
}

SyncService::SyncService(DeviceIdentity identity, PairedStore& paired, SyncContent content,
                         QString settingsFile, SyncServiceOptions options, QObject* parent)
    : QObject(parent), _identity(std::move(identity)), _paired(paired), _content(std::move(content)),
      _settingsFile(std::move(settingsFile)), _options(std::move(options)), _clock(*_options.clock),
      _server([this](std::unique_ptr<WsBridge> bridge,
                     const QString& address) { _onConnection(std::move(bridge), address); },
              [this] {
                  // Replaces the clocks and three bridge limits in the caller's server options
                  // with the service's own. This runs while _server is being constructed, so
                  // _options and _clock must be declared before it in the class.
                  WsServerOptions server = _options.server;
                  server.clock = &_clock;
                  server.bridge.clock = &_clock;
                  server.bridge.maxMessageBytes = _options.preAuthMessageBytes;
                  server.bridge.maxHeldFrames = _options.preAuthHeldFrames;
                  server.bridge.maxHeldBytes = _options.preAuthHeldBytes;
                  return server;
              }()),
      _heartbeat(_clock) {}

SyncService::~SyncService() {
    // Reconnect timers are held by the clock, which may live on after the service, so each must be
    // cancelled by hand.
    for (const auto& [deviceId, timer] : _reconnectTimers) {
        _clock.cancel(timer);
    }
    // Stops the timers and signal connections of each peer, so that none of them fires into a
    // service that is being destroyed.
    for (const ConnPtr& conn : _conns) {
        conn->pairingTimer.stop();
        conn->blobCheck.stop();
        for (const auto& connection : conn->controlSub + conn->sessionSub) {
            disconnect(connection);
        }
    }
}

QList<PeerUiState> SyncService::peers() const {
    QList<PeerUiState> list;
    for (const ConnPtr& conn : _conns) {
        list.append(conn->uiState());
    }
    return list;
}

// Shortens an error text for display: "FormatException: bad key at main" becomes "bad key". The
// prefix needs letters before "Error" or "Exception", so a plain "Error: x" keeps it.
QString SyncService::errText(const QString& textForm) {
    static const QRegularExpression prefix(QStringLiteral("^[A-Za-z]+(Exception|Error):\\s*"));
    static const QRegularExpression trace(QStringLiteral("\\s+at\\s"));
    QString text = textForm;
    text.remove(prefix);
    const QRegularExpressionMatch cut = trace.match(text);
    if (cut.hasMatch()) {
        text.truncate(cut.capturedStart());
    }
    return text.trimmed();
}

void SyncService::_notify() {
    emit changed();
}

void SyncService::_loadSettings() {
    if (!QFileInfo::exists(_settingsFile)) {
        return;
    }
    try {
        const QByteArray bytes = readWholeFile(_settingsFile);
        const Json settings = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // A const JSON object must not be indexed with a missing key, hence contains() first. A
        // value of another type leaves the setting as it was.
        if (settings.is_object() && settings.contains("allowNewPairing") &&
            settings["allowNewPairing"].is_boolean()) {
            _allowNewPairing = settings["allowNewPairing"].get<bool>();
            _notify();
        }
    } catch (const std::exception&) {
        // An unreadable setting leaves pairing allowed.
    }
}

void SyncService::setAllowNewPairing(bool value) {
    if (value == _allowNewPairing) {
        return;
    }
    // The new value takes effect and is announced before the write. When saving fails, it still
    // holds for this run, and the failure is logged instead of reaching the caller.
    _allowNewPairing = value;
    _notify();
    try {
        QDir().mkpath(QFileInfo(_settingsFile).absolutePath());
        // The file is rewritten whole with this one member.
        const Json settings{{"allowNewPairing", value}};
        writeFileAtomically(_settingsFile, QByteArray::fromStdString(dumpJson(settings)));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("save settings failed: ") + textForm(e));
    }
}

} // namespace brindle
