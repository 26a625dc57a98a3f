#pragma once

#include "protocol/ResumeLater.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace brindle {

// The end of one running operation, for others that must wait for it instead of repeating it.
// `co_await completion.finished()` resumes from the event loop once finish() was called.
class Completion {
public:
    void finish() {
        _done = true;
        for (const std::coroutine_handle<> handle : std::exchange(_waiting, {})) {
            resumeLater(handle);
        }
    }

    auto finished() {
        struct Awaiter {
            Completion& completion;
            bool await_ready() const noexcept { return completion._done; }
            void await_suspend(std::coroutine_handle<> handle) { completion._waiting.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool _done = false;
    std::vector<std::coroutine_handle<>> _waiting;
};

} // namespace brindle
