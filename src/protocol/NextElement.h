#pragma once

#include "core/Clock.h"
#include "protocol/ReplayBroadcaster.h"
#include "protocol/ResumeLater.h"

#include <optional>

namespace brindle {

// `co_await NextElement(source, clock, timeout)`: takes the next element of `source` (a held one
// at once), or learns that the source ended or that `timeout` passed first. Only that one element
// is taken; later ones stay held for the next listener.
template <typename T> class NextElement {
public:
    enum class Outcome { element, ended, timedOut };
    struct Result {
        Outcome outcome;
        std::optional<T> element;
    };

    NextElement(ReplayBroadcaster<T>& source, Clock& clock, Millis timeout)
        : _state(std::make_shared<State>(source, clock, timeout)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) { return _state->suspend(handle); }
    Result await_resume() { return std::move(*_state->result); }

private:
    // On the heap, so the awaiter may be copied (the compiler does) while callbacks point here.
    struct State {
        State(ReplayBroadcaster<T>& source, Clock& clock, Millis timeout)
            : source(source), clock(clock), timeout(timeout) {}
        ~State() { stop(); }

        bool suspend(std::coroutine_handle<> h) {
            handle = h;
            subscription = source.listenOnce([this](const T& element) { finish(Outcome::element, element); },
                                             [this] { finish(Outcome::ended, std::nullopt); });
            if (result) {
                stop();
                return false;
            }
            timer = clock.schedule(timeout, [this] {
                timer = 0;
                finish(Outcome::timedOut, std::nullopt);
            });
            suspended = true;
            return true;
        }

        void finish(Outcome outcome, std::optional<T> element) {
            if (result) {
                return;
            }
            result = Result{outcome, std::move(element)};
            if (suspended) {
                stop();
                resumeLater(handle);
            }
        }

        void stop() {
            if (subscription) {
                subscription->cancel();
            }
            if (timer != 0) {
                clock.cancel(timer);
                timer = 0;
            }
        }

        ReplayBroadcaster<T>& source;
        Clock& clock;
        Millis timeout;
        std::coroutine_handle<> handle;
        std::unique_ptr<typename ReplayBroadcaster<T>::Subscription> subscription;
        Clock::TimerId timer = 0;
        bool suspended = false;
        std::optional<Result> result;
    };

    std::shared_ptr<State> _state;
};

} // namespace brindle
