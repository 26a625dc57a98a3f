/*
 * Turns command-line arguments into a JSON request, gets a JSON answer to it and prints that
 * answer. In runCommandLine the arguments are parsed, text from standard input is added where
 * needed, and the request goes to the running program or, for commands that only read the history,
 * to the database file. printAnswer then picks a printer by command name. Problems go through
 * fail, whose return value becomes the exit status, and exceptions on the way are caught and
 * reported through it too. showRunningProgram is a separate path that sends one fixed request.
 */
#include "app/CommandLineRun.h"

#include "app/CommandLine.h"
#include "app/HistoryFile.h"
#include "core/ClipEntry.h"
#include "core/ClipLimits.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "platform/CommandClient.h"
#include "platform/DataDir.h"
#include "ui/EntryText.h"
#include "ui/RelativeTime.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace brindle {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// One line of output; the text goes out as UTF-8 whatever the locale.
void print(std::FILE* stream, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The length is passed explicitly, so text with a NUL character in it is written whole.
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
}

// Hands back the failure status so that a caller can report and leave in one statement.
int fail(const QString& problem) {
    print(stderr, QStringLiteral("brindle: %1\n").arg(problem));
    return kFailed;
}

bool outputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

// The text of an entry on one line: tabs, line breaks and backslashes escaped, cut as the
// popup's preview is.
QString previewLine(const ClipEntry& entry) {
    if (entry.type == ClipType::image || !entry.text || entry.text->isEmpty()) {
        return entryMainText(entry);
    }
    const QString& text = *entry.text;
    // Measured on the unescaped text: escapes may make the printed line longer than kPreviewLength
    // without causing a cut, and a text of exactly that length gets no ellipsis.
    const bool cut = text.size() > ClipEntry::kPreviewLength;
    QString line;
    for (const QChar c : text.left(ClipEntry::kPreviewLength)) {
        switch (c.unicode()) {
        // The backslash has to be escaped too; otherwise a text holding a backslash and the letter
        // n would print the same as a line break.
        case u'\\':
            line += QStringLiteral("\\\\");
            break;
        case u'\t':
            line += QStringLiteral("\\t");
            break;
        case u'\n':
            line += QStringLiteral("\\n");
            break;
        case u'\r':
            line += QStringLiteral("\\r");
            break;
        default:
            line += c;
        }
    }
    return cut ? line + QChar(0x2026) : line;
}

void printEntries(const Json& answer, bool json) {
    // Read once, so the ages in all rows are measured from the same moment.
    const std::int64_t now = SystemClock::instance().nowMs();
    int place = 0;
    for (const Json& object : answer.at("entries")) {
        // Each entry is dumped on its own and followed by a line break; the output is not one JSON
        // array.
        if (json) {
            print(stdout, fromStd(dumpJson(object)) + u'\n');
            continue;
        }
        const ClipEntry entry = ClipEntry::fromJson(object);
        // The strings go into one arg call because it replaces its placeholders in a single pass:
        // a "%1" inside the copied text stays as it is. The place is filled in first, which is
        // harmless as it adds only digits. Numbering starts at 1.
        print(stdout, QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                          .arg(++place)
                          .arg(entry.id, clipTypeName(entry.type), relativeTime(now, entry.hlc.physical),
                               previewLine(entry)));
    }
}

// Writes the whole content unescaped, unlike the list, and yields an exit status because an image
// may have nothing to print or no suitable place to go.
int printEntry(const Json& answer) {
    const ClipEntry entry = ClipEntry::fromJson(answer.at("entry"));
    if (entry.type == ClipType::image) {
        const auto png = answer.find("png");
        if (png == answer.end()) {
            return fail(QStringLiteral("the image file of this entry is missing"));
        }
        if (outputIsTerminal()) {
            return fail(QStringLiteral(
                "this entry is an image: send the output to a file or a program to get its PNG"));
        }
        // The PNG comes beside the entry as Base64, since JSON strings cannot carry raw bytes. It
        // is written directly because print would encode it as text.
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(png->get<std::string>()));
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    print(stdout, entry.text.value_or(QString()));
    // The extra line break only keeps the shell prompt off the last line; a file or pipe gets the
    // text with nothing added.
    if (outputIsTerminal()) {
        print(stdout, QStringLiteral("\n"));
    }
    return 0;
}

// Covers values that are null or of another type. A missing key is different: the callers look it
// up with at(), which throws.
QString orDash(const Json& value) {
    return value.is_string() ? fromStd(value.get<std::string>()) : QStringLiteral("-");
}

void printDevices(const Json& answer, bool json) {
    if (json) {
        Json shown = answer;
        // printAnswer has already checked "ok", so the printed JSON leaves it out.
        shown.erase("ok");
        print(stdout, fromStd(dumpJson(shown)) + u'\n');
        return;
    }
    const Json& device = answer.at("device");
    print(stdout,
          QStringLiteral("This device: %1 (%2)\nKey fingerprint: %3\n")
              .arg(orDash(device.at("name")), orDash(device.at("id")), orDash(device.at("fingerprint"))));
    if (answer.at("syncOff").is_string()) {
        print(stdout, QStringLiteral("Sync is off: %1\n").arg(orDash(answer.at("syncOff"))));
    }
    print(stdout, QStringLiteral("Pairing requests:\n"));
    for (const Json& request : answer.at("pairingRequests")) {
        print(stdout, QStringLiteral("  %1\t%2\t%3\n")
                          .arg(orDash(request.at("code")), orDash(request.at("peerName")),
                               orDash(request.at("peerId"))));
    }
    print(stdout, QStringLiteral("Connections:\n"));
    for (const Json& connection : answer.at("connections")) {
        print(stdout, QStringLiteral("  %1\t%2\t%3\t%4\n")
                          .arg(orDash(connection.at("state")), orDash(connection.at("peerName")),
                               orDash(connection.at("peerId")), orDash(connection.at("address"))));
    }
    print(stdout, QStringLiteral("Paired devices:\n"));
    for (const Json& paired : answer.at("paired")) {
        print(stdout,
              QStringLiteral("  %1\t%2\t%3\n")
                  .arg(orDash(paired.at("name")), orDash(paired.at("id")), orDash(paired.at("fingerprint"))));
    }
}

// Standard input, up to one byte more than a text may have, so an oversized one is known as such.
std::optional<QString> readInputText(QString& problem) {
    const std::int64_t limit = ClipLimits{}.maxTextBytes;
    QByteArray bytes;
    char chunk[64 * 1024];
    // A text of exactly the limit is accepted. With a limit of 10 and 10 bytes held, one more read
    // decides: 0 means the text fits, while another byte makes 11 and ends the loop. At most one
    // chunk is held beyond the limit.
    while (bytes.size() <= limit) {
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // A signal can interrupt the read without anything being wrong, so this must be tested
        // before the general error case.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            problem = QStringLiteral("cannot read standard input");
            return std::nullopt;
        }
        if (count == 0) {
            // Decoded only once the input is complete, because a read may end in the middle of a
            // multi-byte character.
            return QString::fromUtf8(bytes);
        }
        bytes.append(chunk, count);
    }
    problem = QStringLiteral("the text is over the limit of %1 bytes").arg(limit);
    return std::nullopt;
}

// An answer without "ok" counts as a refusal. Commands with no branch below print nothing on
// success and yield 0.
int printAnswer(const CommandLine& line, const Json& answer) {
    if (!answer.value("ok", false)) {
        return fail(answer.contains("error") && answer.at("error").is_string()
                        ? fromStd(answer.at("error").get<std::string>())
                        : QStringLiteral("Brindle gave no reason"));
    }
    if (line.name == QLatin1String("list") || line.name == QLatin1String("search")) {
        printEntries(answer, line.json);
    } else if (line.name == QLatin1String("get")) {
        return printEntry(answer);
    } else if (line.name == QLatin1String("add")) {
        const Json& entry = answer.at("entry");
        // A null entry still ends with status 0; the note goes to standard error, so a script that
        // captures the id gets empty output.
        if (entry.is_null()) {
            print(stderr,
                  QStringLiteral(
                      "brindle: not stored again: the same text was stored in the last 10 minutes\n"));
        } else {
            print(stdout, orDash(entry.at("id")) + u'\n');
        }
    } else if (line.name == QLatin1String("devices")) {
        printDevices(answer, line.json);
    }
    return 0;
}

} // namespace

int runCommandLine(const QStringList& arguments) {
    // Scripts read standard error for the one line that says what failed; nothing else goes there.
    setLogHook([](const QString&) {});
    CommandLine line = CommandLine::parse(arguments);
    switch (line.kind) {
    case CommandLine::Kind::help:
        print(stdout, line.message);
        return 0;
    case CommandLine::Kind::version:
        print(stdout, QStringLiteral("brindle " BRINDLE_VERSION "\n"));
        return 0;
    case CommandLine::Kind::usageError:
        print(stderr, QStringLiteral("brindle: %1\nTry 'brindle --help'.\n").arg(line.message));
        return kUsage;
    case CommandLine::Kind::command:
        break;
    }
    try {
        // This comes before the program is contacted: the request is incomplete without the text,
        // and unreadable or oversized input ends the command with no request sent.
        if (line.textFromInput) {
            QString problem;
            const std::optional<QString> text = readInputText(problem);
            if (!text) {
                return fail(problem);
            }
            line.request["text"] = toStd(*text);
        }
        const QString dataDir = appDataDir();
        std::optional<Json> answer =
            askRunningProgram(CommandEndpointPaths::forDataDir(dataDir), line.request);
        if (!answer) {
            // Only an empty result leads here. An answer that reports a failure is kept and
            // printed, not retried on the file.
            if (!line.readsHistoryOnly()) {
                return fail(QStringLiteral("Brindle is not running"));
            }
            answer = answerFromHistoryFile(dataDir, line.request);
        }
        // Printing stays inside the try block, so an answer that lacks an expected key is also
        // reported as a failure, possibly after some lines have been printed.
        return printAnswer(line, *answer);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

int showRunningProgram(const QString& dataDir) {
    try {
        const std::optional<Json> answer =
            askRunningProgram(CommandEndpointPaths::forDataDir(dataDir), Json{{"command", "show"}});
        // The other program held the data directory a moment ago but may have quit before the
        // request reached it.
        if (!answer) {
            return fail(QStringLiteral("Brindle was running but has just ended; start it again"));
        }
        if (!answer->value("ok", false)) {
            return fail(fromStd(answer->value("error", std::string())));
        }
        print(stderr, QStringLiteral("brindle: Brindle is already running; showing its window\n"));
        return 0;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
