#pragma once

#include "core/Clock.h"
#include "core/Hlc.h"

namespace brindle {

// Hands out this device's timestamps; each one is later than every timestamp it handed
// out or adopted before. Not persisted: each start seeds it from the wall clock, and from the
// newest timestamp of the stored history once that is read.
class LocalClock {
public:
    LocalClock(const Clock& clock, const QString& deviceId);

    Hlc next();
    Hlc nextReceive(const Hlc& remote);
    // Makes the next timestamp sort after `stored` (one already in the history, of any
    // device), however far ahead of the wall clock it lies. Hands out nothing.
    void observeStored(const Hlc& stored);
    const Hlc& current() const { return _current; }

private:
    const Clock& _clock;
    Hlc _current;
};

} // namespace brindle
