#pragma once

#include "core/Clock.h"
#include "core/Hlc.h"

namespace brindle {

// Hands out this device's timestamps; each one is later than every timestamp it handed
// out or adopted before. Not persisted: each start seeds it from the wall clock.
class LocalClock {
public:
    LocalClock(const Clock& clock, const QString& deviceId);

    Hlc next();
    Hlc nextReceive(const Hlc& remote);
    const Hlc& current() const { return _current; }

private:
    const Clock& _clock;
    Hlc _current;
};

} // namespace brindle
