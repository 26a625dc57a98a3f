/*
 * Supplies service discovery through Avahi: one factory hands its clock to the registrations and
 * browsers it makes. The clock is held by reference, so it must outlive the factory and the
 * objects made from it.
 */
#include "platform/DnsSd.h"
#include "platform/linux/AvahiBrowser.h"
#include "platform/linux/AvahiRegistration.h"

namespace brindle {
namespace {

class AvahiDnsSd : public DnsSd {
public:
    explicit AvahiDnsSd(Clock& clock) : _clock(clock) {}

    std::unique_ptr<DnsSdRegistration> registration(DnsSdService service) override {
        return std::make_unique<AvahiRegistration>(_clock, std::move(service));
    }

    std::unique_ptr<DnsSdBrowser> browser(QString type) override {
        return std::make_unique<AvahiBrowser>(_clock, std::move(type));
    }

private:
    Clock& _clock;
};

} // namespace

std::unique_ptr<DnsSd> createPlatformDnsSd(Clock& clock) {
    return std::make_unique<AvahiDnsSd>(clock);
}

} // namespace brindle
