/*
 * Turns Avahi's browse and resolve callbacks into found, resolved and lost events. A running
 * client gets a service browser; each new sighting is reported as found and starts a resolver,
 * whose answer is recorded in _services and reported with port, address and TXT data. A recorded
 * service is lost once no interface it was resolved on remains, or when the client fails.
 * initialise must come before start, because it makes the session that start opens.
 */
#include "platform/linux/AvahiBrowser.h"

#include <avahi-common/address.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace brindle {
namespace {

// A key without "=" is kept with a null string, while "key=" gives an empty one. When a key is
// repeated, the entry later in the list wins.
QMap<QString, QString> txtOf(AvahiStringList* list) {
    QMap<QString, QString> txt;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(item, &key, &value, &size) == 0) {
            txt.insert(QString::fromUtf8(key), value ? QString::fromUtf8(value, qsizetype(size)) : QString());
            // Avahi allocated both strings, so they go back through its own free function.
            avahi_free(key);
            avahi_free(value);
        }
    }
    return txt;
}

QString text(const char* value) {
    return QString::fromUtf8(value ? value : "");
}

} // namespace

AvahiBrowser::AvahiBrowser(Clock& clock, QString type) : _clock(clock), _type(std::move(type)) {}

// Members are destroyed in reverse order, so _services would go before _session; the explicit
// reset keeps it alive while the client is freed.
AvahiBrowser::~AvahiBrowser() {
    // The client's browser and resolvers go with it; their callbacks must not outlive us.
    _session.reset();
}

void AvahiBrowser::initialise() {
    if (_type.isEmpty()) {
        throw DnsSdError(QStringLiteral("a browse needs a service type"));
    }
    _session.emplace(_clock,
                     [this](AvahiClient* client, AvahiClientState state) { _onClientState(client, state); });
}

void AvahiBrowser::start() {
    if (!_session) {
        throw DnsSdError(QStringLiteral("browser not initialised"));
    }
    _session->open();
}

void AvahiBrowser::stop() {
    if (_session) {
        _session->close();
    }
    // Stopping forgets the services without reporting them lost.
    _services.clear();
}

void AvahiBrowser::_onClientState(AvahiClient* client, AvahiClientState state) {
    if (state == AVAHI_CLIENT_S_RUNNING) {
        // The browser is not stored because the client owns it; a client made anew gets its own
        // here.
        avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, _type.toUtf8().constData(),
                                  nullptr, AvahiLookupFlags(0), &AvahiBrowser::_onBrowse, this);
    } else if (state == AVAHI_CLIENT_FAILURE) {
        // A failed client sends no more removals, so its services have to be ended here.
        _loseAll();
    }
}

void AvahiBrowser::_onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                             AvahiLookupResultFlags, void* self) {
    auto* that = static_cast<AvahiBrowser*>(self);
    if (event == AVAHI_BROWSER_NEW) {
        // Only the name is known yet; port, address and TXT data follow with the resolved event.
        emit that->serviceEvent({DnsSdEvent::Kind::found, text(name), 0, {}, {}});
        // Freed in its own callback, or with the client.
        avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type,
                                   domain, AVAHI_PROTO_INET, AvahiLookupFlags(0), &AvahiBrowser::_onResolve,
                                   self);
    } else if (event == AVAHI_BROWSER_REMOVE) {
        that->_remove({text(name), text(type), text(domain)}, interface);
    }
}

void AvahiBrowser::_onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                              AvahiResolverEvent event, const char* name, const char* type,
                              const char* domain, const char*, const AvahiAddress* address, uint16_t port,
                              AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
    auto* that = static_cast<AvahiBrowser*>(self);
    if (event == AVAHI_RESOLVER_FOUND) {
        DnsSdEvent resolved{DnsSdEvent::Kind::resolved, text(name), port, {}, txtOf(txt)};
        if (address) {
            char printed[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(printed, sizeof printed, address);
            resolved.addresses << QString::fromLatin1(printed);
        }
        // The first answer creates the entry; an answer from another interface joins it, and the
        // latest TXT data replaces the earlier.
        Service& service = that->_services[{text(name), text(type), text(domain)}];
        service.interfaces.insert(interface);
        service.txt = resolved.txt;
        // Everything the event needs has been copied by now, since name, txt and address belong to
        // Avahi.
        avahi_service_resolver_free(resolver);
        emit that->serviceEvent(resolved);
        return;
    }
    avahi_service_resolver_free(resolver);
}

// For a service resolved on interfaces 2 and 3, removal from 2 leaves {3} and reports nothing;
// removal from 3 empties the set and reports it lost. A service that was never resolved has no
// entry and is passed over.
void AvahiBrowser::_remove(const ServiceKey& key, AvahiIfIndex interface) {
    const auto found = _services.find(key);
    if (found == _services.end()) {
        return;
    }
    found->second.interfaces.erase(interface);
    // Still reachable on another interface.
    if (!found->second.interfaces.empty()) {
        return;
    }
    // Built before the erase, which destroys the TXT data copied here.
    const DnsSdEvent lost{DnsSdEvent::Kind::lost, std::get<0>(key), 0, {}, found->second.txt};
    _services.erase(found);
    emit serviceEvent(lost);
}

void AvahiBrowser::_loseAll() {
    // The map is emptied before the first signal, so a slot that calls stop cannot disturb the
    // loop.
    auto services = std::exchange(_services, {});
    for (const auto& [key, service] : services) {
        emit serviceEvent({DnsSdEvent::Kind::lost, std::get<0>(key), 0, {}, service.txt});
    }
}

} // namespace brindle
