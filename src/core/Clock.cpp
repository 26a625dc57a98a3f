/*
 * Runs callbacks after a delay through single-shot QTimers held in a map by id, and wraps one such
 * timer in a holder that cancels it. An id leaves the map before its callback runs, so cancelling
 * a timer that has already fired does nothing.
 */
#include "core/Clock.h"

#include <QTimer>

namespace brindle {

SystemClock::SystemClock() = default;

SystemClock::~SystemClock() {
    for (auto& [id, timer] : _timers) {
        delete timer.data();
    }
}

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    // One microsecond before 1970 gives -((1 + 999) / 1000) = -1 ms, where plain division would
    // give 0.
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Floor division, so instants before 1970 round toward minus infinity.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

Clock::TimerId SystemClock::schedule(Millis delay, std::function<void()> callback) {
    const TimerId id = _nextId++;
    auto* timer = new QTimer(&_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
        _timers.erase(id);
        // The timer is still emitting its signal here, so its deletion waits for the event loop.
        timer->deleteLater();
        callback();
    });
    _timers.emplace(id, timer);
    timer->start(std::max<Millis::rep>(0, delay.count()));
    return id;
}

void SystemClock::cancel(TimerId id) {
    const auto it = _timers.find(id);
    if (it == _timers.end()) {
        return;
    }
    delete it->second.data();
    _timers.erase(it);
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

void ClockTimer::start(Millis delay, std::function<void()> callback) {
    stop();
    _id = _clock.schedule(delay, [this, callback = std::move(callback)] {
        // Cleared before the call, so the callback may start this timer again without its new id
        // being overwritten.
        _id = 0;
        callback();
    });
}

void ClockTimer::stop() {
    if (_id != 0) {
        _clock.cancel(_id);
        _id = 0;
    }
}

} // namespace brindle
