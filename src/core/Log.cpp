#include "core/Log.h"

#include <cstdio>

namespace brindle {
namespace {

LogHook& hook() {
    static LogHook current = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    };
    return current;
}

} // namespace

void logLine(const QString& line) {
    hook()(line);
}

void setLogHook(LogHook newHook) {
    hook() = std::move(newHook);
}

} // namespace brindle
