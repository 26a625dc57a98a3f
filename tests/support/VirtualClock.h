#pragma once

#include "core/Clock.h"

#include <map>

namespace brindle::test {

// Virtual time for tests: nothing happens until the test advances the clock, and due timers
// then fire in deadline order (ties in the order they were scheduled).
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::int64_t startMs = 1'700'000'000'000) : _now(startMs) {}

    std::int64_t nowMs() const override { return _now; }
    TimerId schedule(Millis delay, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void setNow(std::int64_t ms) { _now = ms; }
    // Moves time forward by `step`, firing every timer that falls due on the way.
    void advance(Millis step);
    std::size_t pendingTimers() const { return _timers.size(); }

private:
    struct Due {
        std::int64_t at;
        TimerId id;
        bool operator<(const Due& other) const { return at != other.at ? at < other.at : id < other.id; }
    };
    std::int64_t _now;
    TimerId _nextId = 1;
    std::map<Due, std::function<void()>> _timers;
};

} // namespace brindle::test
