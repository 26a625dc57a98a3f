#pragma once

#include "core/Clock.h"
#include "protocol/ResumeLater.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace brindle {

// `co_await ConditionWait(sender, &Sender::signal, ready, clock, timeout)`: waits until `ready()`
// holds, checking it at once and after every emission of the signal. Gives true when it held, and
// false when `timeout` passed or the sender was destroyed first. Unlike awaiting the signal
// itself, any number of emissions before the coroutine resumes is harmless.
class ConditionWait {
public:
    template <typename Sender, typename Signal>
    ConditionWait(Sender* sender, Signal signal, std::function<bool()> ready, Clock& clock, Millis timeout)
        : _state(std::make_shared<State>(std::move(ready), clock, timeout)) {
        State* state = _state.get();
        if (!sender) {
            state->result = false;
        } else if (state->ready()) {
            state->result = true;
        } else {
            state->emitted = QObject::connect(sender, signal, sender, [state] {
                if (state->ready()) {
                    state->finish(true);
                }
            });
            state->destroyed =
                QObject::connect(sender, &QObject::destroyed, sender, [state] { state->finish(false); });
        }
    }

    bool await_ready() const noexcept { return _state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { _state->suspend(handle); }
    bool await_resume() const { return *_state->result; }

private:
    // On the heap, so the awaiter may be copied (the compiler does) while connections point here.
    struct State {
        State(std::function<bool()> ready, Clock& clock, Millis timeout)
            : ready(std::move(ready)), clock(clock), timeout(timeout) {}
        ~State() { stop(); }

        void suspend(std::coroutine_handle<> h) {
            handle = h;
            timer = clock.schedule(timeout, [this] {
                timer = 0;
                finish(false);
            });
        }

        void finish(bool held) {
            if (result) {
                return;
            }
            result = held;
            stop();
            resumeLater(handle);
        }

        void stop() {
            QObject::disconnect(emitted);
            QObject::disconnect(destroyed);
            if (timer != 0) {
                clock.cancel(timer);
                timer = 0;
            }
        }

        std::function<bool()> ready;
        Clock& clock;
        Millis timeout;
        QMetaObject::Connection emitted;
        QMetaObject::Connection destroyed;
        std::coroutine_handle<> handle;
        Clock::TimerId timer = 0;
        std::optional<bool> result;
    };

    std::shared_ptr<State> _state;
};

} // namespace brindle
