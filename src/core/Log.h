#pragma once

#include <QString>
#include <functional>

namespace brindle {

// The process-wide log hook: every component reports through logLine, one line per event.
// Until something else is installed, and after an empty hook is set, lines go to standard error.
using LogHook = std::function<void(const QString& line)>;

void logLine(const QString& line);
void setLogHook(LogHook hook);

} // namespace brindle
