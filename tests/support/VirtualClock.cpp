/*
 * Runs timers from an ordered map, on the caller's stack, as a test advances the time.
 */
#include "support/VirtualClock.h"

namespace brindle::test {

Clock::TimerId VirtualClock::schedule(Millis delay, std::function<void()> callback) {
    const TimerId id = _nextId++;
    _timers.emplace(Due{_now + std::max<std::int64_t>(0, delay.count()), id}, std::move(callback));
    return id;
}

void VirtualClock::cancel(TimerId id) {
    std::erase_if(_timers, [id](const auto& timer) { return timer.first.id == id; });
}

void VirtualClock::advance(Millis step) {
    const std::int64_t target = _now + step.count();
    while (!_timers.empty() && _timers.begin()->first.at <= target) {
        // Taken out before it runs, so the callback may schedule or cancel timers; a new one due
        // by `target` still fires here.
        auto node = _timers.extract(_timers.begin());
        _now = node.key().at;
        node.mapped()();
    }
    _now = target;
}

} // namespace brindle::test
