#pragma once

#include "platform/DnsSd.h"
#include "platform/linux/AvahiSession.h"

#include <avahi-client/publish.h>
#include <optional>

namespace brindle {

// One service announced through the Avahi daemon, announced again whenever the daemon comes
// back and under another name while its own is taken on the network.
class AvahiRegistration : public DnsSdRegistration {
public:
    AvahiRegistration(Clock& clock, DnsSdService service);
    ~AvahiRegistration() override;

    void initialise() override;
    void start() override;
    void stop() override;

private:
    void _onClientState(AvahiClient* client, AvahiClientState state);
    static void _onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
    void _publish(AvahiClient* client);

    Clock& _clock;
    DnsSdService _service;
    QString _name;
    std::optional<AvahiSession> _session;
    AvahiEntryGroup* _group = nullptr;
};

} // namespace brindle
