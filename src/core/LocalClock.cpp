#include "core/LocalClock.h"

namespace brindle {

LocalClock::LocalClock(const Clock& clock, const QString& deviceId)
    : _clock(clock), _current(Hlc::now(deviceId, clock.nowMs())) {}

Hlc LocalClock::next() {
    _current = _current.tick(_clock.nowMs());
    return _current;
}

Hlc LocalClock::nextReceive(const Hlc& remote) {
    _current = _current.tickReceive(remote, _clock.nowMs());
    return _current;
}

} // namespace brindle
