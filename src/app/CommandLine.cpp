/*
 * Turns the command-line arguments into a CommandLine that carries a JSON request, a help or
 * version answer, or a usage error with its message. parse looks the first argument up in
 * kCommands, has split take the options out of the rest, then checks the remaining arguments by
 * command and fills the request. No command is carried out here; a wrong argument comes back as a
 * result of kind usageError. The same table supplies the help texts, the usage hints in errors and
 * part of the parsing.
 */
#include "app/CommandLine.h"

#include <QRegularExpression>

namespace brindle {
namespace {

struct CommandHelp {
    const char* name;
    // Printed after "brindle ", so it repeats the command's name.
    const char* synopsis;
    const char* about;
};

// The synopsis is more than help: parse takes a command whose synopsis contains "INDEX|ID" as one
// that needs exactly one entry. A new row without that text and without a branch in parse accepts
// no arguments.
const CommandHelp kCommands[] = {
    {"show", "show", "Show the popup of the running Brindle."},
    {"toggle", "toggle", "Show the popup, or hide it when it is shown (for a key binding)."},
    {"list", "list [-n N] [--json]",
     "Print the newest N entries (default 20, at most 200), pinned first, as the popup lists them:\n"
     "place, ID, type, age and preview, separated by tabs; --json prints each entry as one JSON line."},
    {"search", "search TEXT [-n N] [--json]",
     "Like list, for the entries the popup's search finds for TEXT."},
    {"copy", "copy INDEX|ID", "Put the entry on the clipboard, as a click on it in the popup does."},
    {"add", "add [TEXT]",
     "Store TEXT (or standard input) as if it had been copied; prints the new entry's ID."},
    {"get", "get INDEX|ID",
     "Print the entry's whole text, or write an image's PNG to standard output\n"
     "when that is not a terminal."},
    {"delete", "delete INDEX|ID", "Delete the entry."},
    {"pin", "pin INDEX|ID", "Pin the entry."},
    {"unpin", "unpin INDEX|ID", "Unpin the entry."},
    {"devices", "devices [--json]",
     "Print this device's name, ID and key fingerprint, the pairing requests with their codes, the\n"
     "connections and the paired devices."},
    {"pair", "pair confirm|reject CODE", "Confirm or reject the pairing request that shows CODE."},
};

const CommandHelp* findCommand(const QString& name) {
    for (const CommandHelp& command : kCommands) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

QString commandUsage(const CommandHelp& command) {
    return QStringLiteral("Usage: brindle %1\n\n%2\n")
        .arg(QLatin1String(command.synopsis), QLatin1String(command.about));
}

CommandLine usageError(const QString& problem) {
    CommandLine line;
    line.kind = CommandLine::Kind::usageError;
    line.message = problem;
    return line;
}

// The arguments of one command once its options are taken out.
struct Split {
    QStringList positional;
    bool json = false;
    // Kept as text for parse to check; no value means -n was absent, while an empty one is refused
    // as a number.
    std::optional<QString> limit;
    bool help = false;
    bool version = false;
    QString problem;
};

// An option the command doesn't take counts as unknown, so --json after show is an error. Scanning
// stops at the first problem: in "list --bogus --help" the help is never seen, but in "list --help
// --bogus" it is, and parse then prefers it to the problem.
Split split(const QStringList& arguments, bool takesJson, bool takesLimit) {
    Split result;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as an ordinary argument. After "--" everything does, so "add -- -n"
        // stores the text "-n".
        if (optionsEnded || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
            result.positional << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.help = true;
        } else if (argument == QLatin1String("--version")) {
            result.version = true;
        } else if (takesJson && argument == QLatin1String("--json")) {
            result.json = true;
        } else if (takesLimit && argument == QLatin1String("-n")) {
            // The next argument is taken whatever it looks like: "-n --json" makes "--json" the
            // limit, which parse refuses.
            if (++i == arguments.size()) {
                result.problem = QStringLiteral("-n needs a number");
                return result;
            }
            result.limit = arguments[i];
        } else if (takesLimit && argument.startsWith(QLatin1String("-n"))) {
            result.limit = argument.mid(2);
        } else {
            result.problem = QStringLiteral("unknown option %1").arg(argument);
            return result;
        }
    }
    return result;
}

} // namespace

// Goes by the name as typed, not by the request, in which search also appears as "list".
bool CommandLine::readsHistoryOnly() const {
    return name == QLatin1String("list") || name == QLatin1String("search") || name == QLatin1String("get");
}

QString CommandLine::usage() {
    QString text =
        QStringLiteral("Usage: brindle [COMMAND] [OPTIONS]\n\n"
                       "Without a command, start Brindle (or show the popup of the one already running).\n\n"
                       "Commands:\n");
    for (const CommandHelp& command : kCommands) {
        text += QStringLiteral("  %1\n").arg(QLatin1String(command.synopsis));
    }
    text += QStringLiteral("\nINDEX is an entry's place in `brindle list` (from 1), ID its ID.\n"
                           "Every command takes --help and --version. Exit status: 0 on success, 1 when the\n"
                           "command failed, 2 on a usage error.\n");
    return text;
}

// The list must not be empty and starts with the command itself, not the program's name.
CommandLine CommandLine::parse(const QStringList& arguments) {
    const QString& first = arguments.front();
    CommandLine line;
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        line.kind = Kind::help;
        line.message = usage();
        return line;
    }
    if (first == QLatin1String("--version")) {
        line.kind = Kind::version;
        return line;
    }
    const CommandHelp* command = findCommand(first);
    if (!command) {
        return usageError(QStringLiteral("unknown command %1").arg(first));
    }
    line.name = first;
    const bool lists = line.name == QLatin1String("list") || line.name == QLatin1String("search");
    const Split parts = split(arguments.mid(1), lists || line.name == QLatin1String("devices"), lists);
    // Help and version come before the problem and the argument count, so "brindle pair --help"
    // works without a code.
    if (parts.help) {
        line.kind = Kind::help;
        line.message = commandUsage(*command);
        return line;
    }
    if (parts.version) {
        line.kind = Kind::version;
        return line;
    }
    if (!parts.problem.isEmpty()) {
        return usageError(parts.problem);
    }
    line.json = parts.json;
    const QStringList& args = parts.positional;
    const auto expect = [&](qsizetype count) { return args.size() == count; };
    const QString wrongCount =
        QStringLiteral("wrong arguments; usage: brindle %1").arg(QLatin1String(command->synopsis));
    line.request = Json{{"command", toStd(line.name)}};

    if (lists) {
        if (!expect(line.name == QLatin1String("search") ? 1 : 0)) {
            return usageError(wrongCount);
        }
        if (line.name == QLatin1String("search")) {
            // The popup's list for a search text.
            line.request["command"] = "list";
            line.request["query"] = toStd(args[0]);
        }
        if (parts.limit) {
            // Nine digits at most keep the value within int; 0 matches the pattern, so the lower
            // bound is tested separately.
            static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
            if (!number.match(*parts.limit).hasMatch() || parts.limit->toInt() < 1) {
                return usageError(
                    QStringLiteral("-n needs a number of at least 1, not \"%1\"").arg(*parts.limit));
            }
            line.request["limit"] = parts.limit->toInt();
        }
    } else if (line.name == QLatin1String("add")) {
        if (args.size() > 1) {
            return usageError(QStringLiteral("add takes one TEXT (quote it)"));
        }
        // Only a missing TEXT means standard input; add "" has one argument and sends an empty
        // text.
        line.textFromInput = args.isEmpty();
        if (!line.textFromInput) {
            line.request["text"] = toStd(args[0]);
        }
    } else if (line.name == QLatin1String("pair")) {
        // The count is tested first, so args[0] is read only when it exists.
        if (!expect(2) || (args[0] != QLatin1String("confirm") && args[0] != QLatin1String("reject"))) {
            return usageError(wrongCount);
        }
        line.request["action"] = toStd(args[0]);
        line.request["code"] = toStd(args[1]);
    } else if (QLatin1String(command->synopsis).contains(QLatin1String("INDEX|ID"))) {
        if (!expect(1)) {
            return usageError(wrongCount);
        }
        // Passed on as typed: whether it is a place in the list or an ID isn't decided here.
        line.request["entry"] = toStd(args[0]);
    } else if (!expect(0)) {
        // The commands left here are show, toggle and devices, which take nothing but options.
        return usageError(wrongCount);
    }
    return line;
}

} // namespace brindle
