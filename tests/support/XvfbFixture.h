#pragma once

#include <QString>
#include <sys/types.h>

namespace brindle::test {

// A private X server for clipboard and window tests: Xvfb picks a free display and reports it
// through a pipe; DISPLAY is set for this process. Create it before the QGuiApplication.
// Throws std::runtime_error when the server cannot be started (a missing Xvfb fails the test).
class XvfbFixture {
public:
    XvfbFixture();
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    // ":N"
    const QString& display() const { return _display; }

private:
    pid_t _pid = -1;
    QString _display;
};

} // namespace brindle::test
