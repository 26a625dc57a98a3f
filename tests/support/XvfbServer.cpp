/*
 * Starts Xvfb as a child process and learns its display number through a pipe, whose write end the
 * child inherits. The constructor blocks until that number arrives, then sets DISPLAY for this
 * process; on failure it ends the child and throws. Ending the child is shared with the
 * destructor.
 */
#include "support/XvfbServer.h"

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindle::test {

namespace {

constexpr auto startLimit = std::chrono::seconds(20);

// Reads the display number Xvfb writes once it accepts connections; empty if it never does.
std::string readDisplayNumber(int fd) {
    std::string text;
    // One deadline covers all reads, so a number arriving in pieces does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
            return {};
        }
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        text.append(buffer, std::size_t(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("Xvfb: cannot create a pipe");
    }
    // A plain pipe has no close-on-exec flag, so this descriptor keeps its number in Xvfb.
    const std::string displayFd = std::to_string(fds[1]);
    _pid = fork();
    if (_pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("Xvfb: cannot fork");
    }
    if (_pid == 0) {
        close(fds[0]);
        // Dies with the test process even when that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that exits early gives end of file at once instead of
    // a wait for the full limit.
    close(fds[1]);
    const std::string number = readDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child is ended and reaped
        // here.
        _stop();
        throw std::runtime_error("Xvfb did not start (is it installed? tools/setup.sh installs it)");
    }
    _display = QStringLiteral(":%1").arg(QString::fromStdString(number));
    setenv("DISPLAY", _display.toLocal8Bit().constData(), 1);
}

XvfbServer::~XvfbServer() {
    _stop();
}

void XvfbServer::_stop() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        // The reaped id may be reused by the system; resetting it makes another call do nothing.
        _pid = -1;
    }
}

} // namespace brindle::test
