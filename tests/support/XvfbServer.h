#pragma once

#include <QString>
#include <sys/types.h>

namespace brindle::test {

// A private Xvfb on a display it picks itself; DISPLAY points at it while this object lives.
// Create it before the QGuiApplication and destroy it after. Throws std::runtime_error when
// Xvfb cannot be started (a missing Xvfb is a failure, not a reason to skip).
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    QString display() const { return _display; }

private:
    void _stop();

    pid_t _pid = -1;
    QString _display;
};

} // namespace brindle::test
