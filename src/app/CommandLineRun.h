#pragma once

#include <QStringList>

namespace brindle {

// Runs `brindle <command> …` against the running program (or, for reading the history, the
// database when none runs) and prints the result. Yields the exit status: 0 on success, 1 when
// the command failed (one line on standard error says why), 2 on a usage error.
int runCommandLine(const QStringList& arguments);

// Start-up when another program holds the data directory: asks it to show its popup. Yields the
// exit status.
int showRunningProgram(const QString& dataDir);

} // namespace brindle
