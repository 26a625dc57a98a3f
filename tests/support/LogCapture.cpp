/*
 * Gathers log lines through a hook that points at this object; the destructor swaps in a plain
 * standard error hook before the list is destroyed.
 */
#include "support/LogCapture.h"

#include "core/Log.h"

#include <cstdio>

namespace brindle::test {
namespace {

void toStderr(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

} // namespace

LogCapture::LogCapture(Echo echo) {
    setLogHook([this, echo](const QString& line) {
        _lines << line;
        if (echo == Echo::toStderr) {
            toStderr(line);
        }
    });
}

LogCapture::~LogCapture() {
    setLogHook(toStderr);
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int LogCapture::count(const QString& text) const {
    int matches = 0;
    for (const QString& line : _lines) {
        matches += line.contains(text) ? 1 : 0;
    }
    return matches;
}

} // namespace brindle::test
