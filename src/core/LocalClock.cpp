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

void LocalClock::observeStored(const Hlc& stored) {
    // The history sorts by physical time and counter only, so the node does not count here.
    if (stored.physical > _current.physical ||
        (stored.physical == _current.physical && stored.counter > _current.counter)) {
        _current = Hlc{stored.physical, stored.counter, _current.nodeId};
    }
}

} // namespace brindle
