/*
 * Carries a Unix signal from its handler to the Qt event loop over a socket pair. The handler
 * writes the signal number as one byte to one end; the notifier on the other end reads it and
 * emits received().
 */
#include "core/QuitSignals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brindle {
namespace {

// File-level because a plain signal handler gets no object to work on.
int pipeEnds[2] = {-1, -1};

void onSignal(int number) {
    // Only async-signal-safe work here: hand the number to the event loop.
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0) {
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(pipeEnds[1], &byte, 1) == 1) {
            emit received(byte == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
        }
    });
    // Handlers go in last, once the sockets they write to exist.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Default handling returns first, so that no later signal writes to a closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    _notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace brindle
