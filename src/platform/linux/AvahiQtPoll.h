#pragma once

#include "core/Clock.h"

#include <avahi-common/watch.h>

namespace brindle {

// Runs the Avahi client on the Qt event loop: socket watches become socket notifiers and
// timeouts become clock timers, so every Avahi callback arrives on the loop's thread.
class AvahiQtPoll {
public:
    explicit AvahiQtPoll(Clock& clock);
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &_api; }
    Clock& clock() const { return _clock; }

private:
    AvahiPoll _api{};
    Clock& _clock;
};

} // namespace brindle
