#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QUnhandledException>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <type_traits>

namespace brindle {

// Runs a short pure job (file I/O, image encoding) on Qt's thread pool and awaits it on the
// loop; the job's own exception comes back as itself, not wrapped.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runInBackground(F work) {
    auto future = QtConcurrent::run(std::move(work));
    try {
        co_return co_await future;
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) {
            std::rethrow_exception(wrapped.exception());
        }
        throw;
    }
}

} // namespace brindle
