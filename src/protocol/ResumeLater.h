#pragma once

#include <coroutine>

namespace brindle {

// Resumes `handle` from the calling thread's event loop. Waits that end inside a signal emission (a socket's
// message, a timer) resume this way, so the awaiting code never runs inside someone else's
// emission, where closing or deleting the emitter would pull the ground from under it.
void resumeLater(std::coroutine_handle<> handle);

// `co_await nextTurn()` lets the event loop handle what is already waiting (sockets, timers,
// the user interface) before the coroutine goes on.
inline auto nextTurn() {
    struct Awaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
        void await_resume() const noexcept {}
    };
    return Awaiter{};
}

} // namespace brindle
