#pragma once

#include <QString>

namespace brindle {

// Where the program of one data directory takes requests: a local socket and the lock that says
// a program holds it, in a folder only the user may enter ($XDG_RUNTIME_DIR/brindle, or "run"
// in the data directory when there is no runtime folder), named after the data directory.
struct CommandEndpointPaths {
    QString folder;
    QString socket;
    QString lock;

    static CommandEndpointPaths forDataDir(const QString& dataDir);
};

} // namespace brindle
