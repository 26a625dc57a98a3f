#include "core/LastTurns.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThreadPool>

namespace brindle {

namespace {
// Work that keeps posting more (a repeating timer) must not hold the exit up.
constexpr int kMaxTurns = 100;
} // namespace

void runLastTurns() {
    // Background jobs (a file being written) end first: their results come back as events too.
    QThreadPool::globalInstance()->waitForDone();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int turn = 0; dispatcher && turn < kMaxTurns && dispatcher->processEvents(QEventLoop::AllEvents);
         ++turn) {
    }
}

} // namespace brindle
