/*
 * Implements Avahi's poll interface on Qt's event loop. A watch owns up to two socket notifiers,
 * one per direction, each existing only while Avahi asks for that direction; a timeout has at most
 * one pending clock timer. Avahi makes, updates and frees both through the function table that the
 * constructor fills. A callback may free the watch or timeout that fired it, which dictates the
 * order of steps.
 */
#include "platform/linux/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <memory>
#include <sys/time.h>

using brindle::AvahiQtPoll;
using brindle::Clock;
using brindle::Millis;

// Avahi only declares this type and leaves its definition to the poll implementation, so it must
// keep this name in the global namespace.
struct AvahiWatch {
    int fd;
    AvahiWatchEvent events;
    // The event last delivered, which is what watchGetEvents returns; `events` holds what Avahi
    // asked for.
    AvahiWatchEvent happened;
    AvahiWatchCallback callback;
    void* userdata;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct AvahiTimeout {
    Clock& clock;
    AvahiTimeoutCallback callback;
    void* userdata;
    // 0 while no timer is pending.
    Clock::TimerId timer;
};

namespace {

AvahiQtPoll& pollOf(const AvahiPoll* api) {
    return *static_cast<AvahiQtPoll*>(api->userdata);
}

// Notifiers are handed to deleteLater: a callback may free its own watch while Qt is still
// delivering that notifier's signal.
void release(std::unique_ptr<QSocketNotifier>& notifier) {
    if (notifier) {
        // Switched off at once, since the deletion waits for the event loop and the descriptor may
        // be closed before then.
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
}

std::unique_ptr<QSocketNotifier> notifierFor(AvahiWatch* watch, QSocketNotifier::Type type,
                                             AvahiWatchEvent event) {
    auto notifier = std::make_unique<QSocketNotifier>(watch->fd, type);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [watch, event] {
        // Stored before the call, because the callback may ask for it through watchGetEvents.
        watch->happened = event;
        // The callback may free the watch: nothing touches it afterwards.
        watch->callback(watch, watch->fd, event, watch->userdata);
    });
    return notifier;
}

// Changes only what differs: going from IN to IN and OUT keeps the read notifier and adds a write
// one.
void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->events = events;
    if (events & AVAHI_WATCH_IN) {
        if (!watch->read) {
            watch->read = notifierFor(watch, QSocketNotifier::Read, AVAHI_WATCH_IN);
        }
    } else {
        release(watch->read);
    }
    if (events & AVAHI_WATCH_OUT) {
        if (!watch->write) {
            watch->write = notifierFor(watch, QSocketNotifier::Write, AVAHI_WATCH_OUT);
        }
    } else {
        release(watch->write);
    }
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch =
        new AvahiWatch{fd, AvahiWatchEvent(0), AvahiWatchEvent(0), callback, userdata, nullptr, nullptr};
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void watchFree(AvahiWatch* watch) {
    release(watch->read);
    release(watch->write);
    delete watch;
}

// Avahi gives deadlines as wall-clock times of day.
Millis delayUntil(const struct timeval* deadline) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // With now at 10.9 s and the deadline at 12.1 s, this is 2 × 1000 + (100000 − 900000) / 1000 =
    // 1200 ms. A deadline already past gives 0.
    const long long ms = (deadline->tv_sec - now.tv_sec) * 1000LL + (deadline->tv_usec - now.tv_usec) / 1000;
    return Millis(ms > 0 ? ms : 0);
}

// Replaces any pending timer; a null deadline leaves the timeout in place but unarmed.
void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* deadline) {
    if (timeout->timer != 0) {
        timeout->clock.cancel(timeout->timer);
        timeout->timer = 0;
    }
    if (deadline) {
        timeout->timer = timeout->clock.schedule(delayUntil(deadline), [timeout] {
            // Cleared first, so that a callback which rearms or frees the timeout does not cancel
            // a timer that has already fired.
            timeout->timer = 0;
            // The callback may free the timeout: nothing touches it afterwards.
            timeout->callback(timeout, timeout->userdata);
        });
    }
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* deadline, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout{pollOf(api).clock(), callback, userdata, 0};
    timeoutUpdate(timeout, deadline);
    return timeout;
}

void timeoutFree(AvahiTimeout* timeout) {
    // Cancels the pending timer, whose closure holds the pointer about to be deleted.
    timeoutUpdate(timeout, nullptr);
    delete timeout;
}

} // namespace

namespace brindle {

AvahiQtPoll::AvahiQtPoll(Clock& clock) : _clock(clock) {
    // The callbacks find this object through its address, so a copied table would still point to
    // the original.
    _api.userdata = this;
    _api.watch_new = watchNew;
    _api.watch_update = watchUpdate;
    _api.watch_get_events = watchGetEvents;
    _api.watch_free = watchFree;
    _api.timeout_new = timeoutNew;
    _api.timeout_update = timeoutUpdate;
    _api.timeout_free = timeoutFree;
}

} // namespace brindle
