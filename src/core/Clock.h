#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace brindle {

using Millis = std::chrono::milliseconds;

// The one source of time and timers. Production code uses SystemClock; tests pass a
// virtual clock they advance by hand, so rules of minutes run in milliseconds.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Wall-clock milliseconds since the Unix epoch.
    virtual std::int64_t nowMs() const = 0;

    // Runs `callback` once on the event loop after `delay`, unless cancelled first.
    virtual TimerId schedule(Millis delay, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // `co_await clock.sleep(d)` resumes the coroutine on the event loop after d.
    auto sleep(Millis delay) {
        struct Awaiter {
            Clock& clock;
            Millis delay;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                clock.schedule(delay, [handle] { handle.resume(); });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this, delay};
    }
};

// Real time: the system clock and QTimer on the calling thread's event loop.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    std::int64_t nowMs() const override;
    TimerId schedule(Millis delay, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // One process-wide instance for code that has no clock handed in.
    static SystemClock& instance();

private:
    QObject _context;
    TimerId _nextId = 1;
    std::unordered_map<TimerId, QPointer<QObject>> _timers;
};

// A timer owned by its holder: cancelled when restarted or destroyed.
class ClockTimer {
public:
    explicit ClockTimer(Clock& clock) : _clock(clock) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void start(Millis delay, std::function<void()> callback);
    void stop();
    bool isActive() const { return _id != 0; }

private:
    Clock& _clock;
    Clock::TimerId _id = 0;
};

} // namespace brindle
