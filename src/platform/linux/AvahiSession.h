#pragma once

#include "platform/linux/AvahiQtPoll.h"

#include <QObject>
#include <avahi-client/client.h>
#include <functional>

namespace brindle {

// An Avahi client that follows the daemon. It waits for a daemon that is not there yet, and
// when the daemon goes away (a restart) it is made anew. `onState` sees every state of every
// client: AVAHI_CLIENT_S_RUNNING when it is ready, AVAHI_CLIENT_FAILURE when the daemon went
// away or the client failed, after which whatever was made on that client is gone.
class AvahiSession {
public:
    using StateHandler = std::function<void(AvahiClient*, AvahiClientState)>;

    AvahiSession(Clock& clock, StateHandler onState);
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    // Throws DnsSdError when no client can be made.
    void open();
    void close();

private:
    static void _onState(AvahiClient* client, AvahiClientState state, void* self);
    void _create();
    void _free();

    AvahiQtPoll _poll;
    StateHandler _handler;
    AvahiClient* _client = nullptr;
    bool _wanted = false;
    // Receives the queued reopen, so that a failed client is freed outside its own callback.
    QObject _context;
};

} // namespace brindle
