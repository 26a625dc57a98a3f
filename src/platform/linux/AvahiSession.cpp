#include "platform/linux/AvahiSession.h"

#include "platform/DnsSd.h"

#include <avahi-common/error.h>

namespace brindle {

AvahiSession::AvahiSession(Clock& clock, StateHandler onState) : _poll(clock), _handler(std::move(onState)) {}

AvahiSession::~AvahiSession() {
    close();
}

void AvahiSession::open() {
    _wanted = true;
    _free();
    _create();
}

void AvahiSession::close() {
    _wanted = false;
    _free();
}

void AvahiSession::_create() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    _client = avahi_client_new(_poll.api(), AVAHI_CLIENT_NO_FAIL, &AvahiSession::_onState, this, &error);
    if (!_client) {
        throw DnsSdError(QStringLiteral("avahi client: ") + QString::fromUtf8(avahi_strerror(error)));
    }
}

void AvahiSession::_free() {
    if (_client) {
        avahi_client_free(_client);
        _client = nullptr;
    }
}

void AvahiSession::_onState(AvahiClient* client, AvahiClientState state, void* self) {
    auto* session = static_cast<AvahiSession*>(self);
    // Read before the handler runs: it may close the session, which frees the client.
    const bool daemonGone =
        state == AVAHI_CLIENT_FAILURE && avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED;
    session->_handler(client, state);
    if (daemonGone) {
        // A client cannot be freed inside its own callback.
        QMetaObject::invokeMethod(
            &session->_context,
            [session] {
                if (session->_wanted) {
                    session->_free();
                    try {
                        session->_create();
                    } catch (const DnsSdError&) {
                        // Discovery stays off quietly; the next start tries again.
                    }
                }
            },
            Qt::QueuedConnection);
    }
}

} // namespace brindle
