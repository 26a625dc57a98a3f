#pragma once

#include "platform/DnsSd.h"
#include "platform/linux/AvahiSession.h"

#include <avahi-client/lookup.h>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace brindle {

// Browses one service type through the Avahi daemon and resolves what it finds to IPv4
// addresses (a link-local IPv6 address without its interface could not be dialled). When the
// daemon goes away, every service found so far is reported lost; browsing resumes with the
// daemon.
class AvahiBrowser : public DnsSdBrowser {
    Q_OBJECT
public:
    AvahiBrowser(Clock& clock, QString type);
    ~AvahiBrowser() override;

    void initialise() override;
    void start() override;
    void stop() override;

private:
    // A service is one name, type and domain; it may be seen on several interfaces.
    using ServiceKey = std::tuple<QString, QString, QString>;
    struct Service {
        std::set<AvahiIfIndex> interfaces;
        QMap<QString, QString> txt;
    };

    void _onClientState(AvahiClient* client, AvahiClientState state);
    static void _onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                          AvahiLookupResultFlags flags, void* self);
    static void _onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                           AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                           const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                           AvahiLookupResultFlags flags, void* self);
    void _remove(const ServiceKey& key, AvahiIfIndex interface);
    void _loseAll();

    Clock& _clock;
    QString _type;
    std::optional<AvahiSession> _session;
    std::map<ServiceKey, Service> _services;
};

} // namespace brindle
