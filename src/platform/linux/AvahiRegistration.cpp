/*
 * Announces one service through an Avahi entry group. Client states drive it: running publishes, a
 * host name change empties the group, and failure forgets it. A name collision leads to an
 * alternative name and another attempt, and _name keeps that alternative for later restarts.
 * initialise must come before start, because it makes the session that start opens.
 */
#include "platform/linux/AvahiRegistration.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace brindle {

// _name copies from _service, not from the parameter, which has been moved from by then; this
// relies on _service being declared first.
AvahiRegistration::AvahiRegistration(Clock& clock, DnsSdService service)
    : _clock(clock), _service(std::move(service)), _name(_service.name) {}

AvahiRegistration::~AvahiRegistration() {
    stop();
}

void AvahiRegistration::initialise() {
    if (_service.name.isEmpty() || _service.type.isEmpty()) {
        throw DnsSdError(QStringLiteral("a service needs a name and a type"));
    }
    _session.emplace(_clock,
                     [this](AvahiClient* client, AvahiClientState state) { _onClientState(client, state); });
}

void AvahiRegistration::start() {
    if (!_session) {
        throw DnsSdError(QStringLiteral("registration not initialised"));
    }
    _session->open();
}

void AvahiRegistration::stop() {
    // Freeing the client withdraws the service and frees its group.
    _group = nullptr;
    if (_session) {
        _session->close();
    }
}

void AvahiRegistration::_onClientState(AvahiClient* client, AvahiClientState state) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        _publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)registered: withdraw until the client runs again.
        if (_group) {
            // A reset empties the group but keeps it, so _publish can fill the same group again.
            avahi_entry_group_reset(_group);
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        _group = nullptr; // went with the client
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

void AvahiRegistration::_onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    auto* registration = static_cast<AvahiRegistration*>(self);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) {
        return;
    }
    // Another service on the network has our name: take the next one ("name #2").
    char* next = avahi_alternative_service_name(registration->_name.toUtf8().constData());
    // Stored so that a further collision counts on from here: "name", "name #2", "name #3".
    registration->_name = QString::fromUtf8(next);
    avahi_free(next);
    // Must come before _publish, which leaves a group with entries alone.
    avahi_entry_group_reset(group);
    registration->_publish(avahi_entry_group_get_client(group));
}

void AvahiRegistration::_publish(AvahiClient* client) {
    if (!_group) {
        _group = avahi_entry_group_new(client, &AvahiRegistration::_onGroupState, this);
        if (!_group) {
            // Nothing is announced now; the next running state tries again.
            return;
        }
    }
    // A group that still has entries has been filled already, and must not get the service twice.
    if (!avahi_entry_group_is_empty(_group)) {
        return;
    }
    AvahiStringList* txt = nullptr;
    for (auto it = _service.txt.cbegin(); it != _service.txt.cend(); ++it) {
        // Each call returns a new head of the list, so the result has to replace txt.
        txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    }
    const int added = avahi_entry_group_add_service_strlst(
        _group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), _name.toUtf8().constData(),
        _service.type.toUtf8().constData(), nullptr, nullptr, _service.port, txt);
    // The group has taken its own copy, so the list is freed here whatever the result.
    avahi_string_list_free(txt);
    if (added == AVAHI_ERR_COLLISION) {
        // A clash with a service on this same host shows up as a return value, not a callback. It
        // takes the same path, which renames and calls _publish again.
        _onGroupState(_group, AVAHI_ENTRY_GROUP_COLLISION, this);
        return;
    }
    if (added == AVAHI_OK) {
        // Added entries are not announced until the group is committed.
        avahi_entry_group_commit(_group);
    }
}

} // namespace brindle
