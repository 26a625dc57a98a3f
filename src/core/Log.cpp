/*
 * Passes each log line to one replaceable process-wide hook.
 */
#include "core/Log.h"

#include <cstdio>

namespace brindle {
namespace {

void toStandardError(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

LogHook& hook() {
    static LogHook current = toStandardError;
    return current;
}

} // namespace

void logLine(const QString& line) {
    hook()(line);
}

void setLogHook(LogHook newHook) {
    // Calling an empty std::function would throw, so the default takes its place.
    hook() = newHook ? std::move(newHook) : LogHook(toStandardError);
}

} // namespace brindle
