#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

namespace brindle {

// One invocation of `brindle <command> …`, as parsed from its arguments.
struct CommandLine {
    enum class Kind { command, help, version, usageError };

    Kind kind = Kind::command;
    QString name; // the command, e.g. "list"
    // The request for the running program; "add" without a text gets it from standard input.
    Json request;
    bool json = false;
    // Whether the text of "add" is still to be read from standard input.
    bool textFromInput = false;
    // The help to print, or what is wrong with the arguments.
    QString message;

    // list, search and get can be answered from the database when no program runs.
    bool readsHistoryOnly() const;

    // `arguments` come without the program name and are not empty.
    static CommandLine parse(const QStringList& arguments);
    static QString usage();
};

} // namespace brindle
