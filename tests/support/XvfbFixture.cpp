#include "support/XvfbFixture.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindle::test {
namespace {

constexpr int startLimitMs = 15'000;
// The descriptor number the server writes its display number to.
constexpr int childDisplayFd = 3;

// Reads one line from `fd` within the start limit; empty when the server died or took too long.
std::string readLine(int fd) {
    std::string line;
    QElapsedTimer elapsed;
    elapsed.start();
    while (line.find('\n') == std::string::npos) {
        const auto left = startLimitMs - elapsed.elapsed();
        if (left <= 0) {
            return {};
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return {};
        }
        line.append(buffer, size_t(n));
    }
    return line.substr(0, line.find('\n'));
}

} // namespace

XvfbFixture::XvfbFixture() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe for Xvfb failed");
    }
    const std::string fdText = std::to_string(childDisplayFd);
    // A short auto-repeat delay lets tests hold a key down briefly and still see it repeat.
    const char* argv[] = {"Xvfb",        "-displayfd", fdText.c_str(), "-screen",  "0",
                          "1280x800x24", "-nolisten",  "tcp",          "-ardelay", "200",
                          "-arinterval", "30",         nullptr};
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
        // The server dies with the test process, even when that crashes: an orphaned server
        // would hold the test's output open and stall the runner.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        // dup2 gives the child a copy without close-on-exec; the originals close on exec.
        ::dup2(fds[1], childDisplayFd);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::execvp("Xvfb", const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (_pid < 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    const std::string line = readLine(fds[0]);
    ::close(fds[0]);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        throw std::runtime_error(
            "Xvfb did not report a display (is it installed? tools/setup.sh installs it)");
    }
    _display = QStringLiteral(":") + QString::fromStdString(line);
    ::setenv("DISPLAY", _display.toLocal8Bit().constData(), 1);
}

XvfbFixture::~XvfbFixture() {
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
}

} // namespace brindle::test
