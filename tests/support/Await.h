#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brindle::test {

// Runs the event loop until `task` finishes and returns its result; a task that has not
// finished after `watchdog` fails the test instead of hanging it.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(20)) {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done && elapsed.elapsed() < watchdog.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish within the watchdog";
        throw std::runtime_error("watchdog");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Runs the event loop until `condition` holds or `limit` passes; returns whether it held.
template <typename F>
bool spinUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() >= limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop until a marker posted now has been delivered, so everything posted before
// it (a coroutine resumed by a virtual-clock timer, a queued signal) has run too. For checks that
// something did not happen, without waiting a fixed time.
inline void drainPostedEvents() {
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    if (!spinUntil([&delivered] { return delivered; })) {
        ADD_FAILURE() << "the event loop did not deliver the marker";
    }
}

} // namespace brindle::test
