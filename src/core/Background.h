#pragma once

#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace brindle {

// Runs a short pure job (file I/O, image encoding) on Qt's thread pool, or on `pool`, and awaits
// it on the loop; the job's own exception comes back as itself, not wrapped.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runInBackground(F work,
                                                      QThreadPool* pool = QThreadPool::globalInstance()) {
    auto future = QtConcurrent::run(pool, std::move(work));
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
