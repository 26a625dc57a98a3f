/*
 * Gathers lines through the log hook so that a test can count those containing a given text.
 */
#pragma once

#include "core/Log.h"

#include <QStringList>

namespace brindle::test {

// Collects the log lines written while it exists.
class LogCapture {
public:
    LogCapture() {
        setLogHook([this](const QString& line) { lines << line; });
    }
    // The hook holds this object's address, so it must be cleared before the object goes.
    ~LogCapture() { setLogHook({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int count(const QString& text) const { return int(lines.filter(text).size()); }
    bool mentions(const QString& text) const { return count(text) > 0; }

    QStringList lines;
};

} // namespace brindle::test
