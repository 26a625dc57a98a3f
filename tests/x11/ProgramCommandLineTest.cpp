/*
 * Runs the brindle command as a separate process and checks its exit code, its two output streams
 * and the rows in the database. Each test has a fresh fixture with its own data directory and
 * options; start() launches the program on that directory, and run() sends one command to the same
 * place. succeed() adds a check of the exit code to run(), and add() builds on succeed() to return
 * the ID that later commands use. Options meant for the program have to be set before start(),
 * which passes them on. Commands run before start() or after stop() meet no program.
 */
#include "core/Json.h"
#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/ProgramPopupProbe.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <csignal>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

const QString plainText = QStringLiteral("plain words");
const QString cjkText = QStringLiteral("日本語のクリップボード履歴");
// Holds the three characters that list escapes: a tab, a line break and a backslash.
const QString tabbedText = QStringLiteral("col1\tcol2\nline two\\end");
const QByteArray notRunning = "brindle: Brindle is not running\n";

QString outputOf(const test::ToolResult& result) {
    return QString::fromUtf8(result.output);
}

// Skipping empty parts drops the piece after the last line break, so the size is the number of
// lines. Without output the list is empty, and a caller that takes [0] relies on there being some.
QStringList linesOf(const test::ToolResult& result) {
    return outputOf(result).split(u'\n', Qt::SkipEmptyParts);
}

// `brindle` driven from outside, as scripts and terminals drive it, beside the real program on
// this test's X server (or without one).
class ProgramCommandLine : public ::testing::Test {
protected:
    // Runs `brindle <arguments>` on this test's data directory.
    test::ToolResult run(const QStringList& arguments, const QByteArray& input = {}) {
        // The command gets the same options as the program, so changes to its environment reach
        // both sides.
        return test::RunningProgram::runCommand(dir.path(), arguments, input, options);
    }

    // Runs a command that must succeed and gives its standard output.
    QString succeed(const QStringList& arguments, const QByteArray& input = {}) {
        const test::ToolResult result = run(arguments, input);
        // An EXPECT, as an ASSERT cannot be used in a function that returns a value. After a
        // failure the output is still returned and the test goes on.
        EXPECT_EQ(result.exitCode, 0)
            << arguments.join(u' ').toStdString() << ": " << result.errors.toStdString();
        return QString::fromUtf8(result.output);
    }

    // Adds a text through the command line and gives the new entry's ID.
    QString add(const QString& text, bool fromInput = false) {
        // Without a TEXT argument the command reads the text from standard input.
        const QString id = fromInput ? succeed({QStringLiteral("add")}, text.toUtf8())
                                     : succeed({QStringLiteral("add"), text});
        // Takes off the line break after the ID, so the ID can be compared with a column of list
        // or passed to another command.
        return id.trimmed();
    }

    // On a second call the new program is built before the assignment destroys the old object, so
    // the old process should have ended by then.
    void start() { program = std::make_unique<test::RunningProgram>(dir.path(), options); }

    // The program with three texts in its history: the tabbed one newest, added in turn from an
    // argument and from standard input.
    void startWithTexts() {
        start();
        // The order of the adds fixes the places that the tests use: tabbed is 1, CJK is 2 and
        // plain is 3.
        plainId = add(plainText);
        cjkId = add(cjkText, true);
        tabbedId = add(tabbedText);
    }

    // Declared before program and so destroyed after it: the data directory outlasts the object
    // that runs on it.
    test::TempDir dir;
    test::RunningProgram::Options options;
    std::unique_ptr<test::RunningProgram> program;
    QString plainId, cjkId, tabbedId;
};

// list and search print one line per entry in the popup's order (place, ID, type, age, preview
// with tabs and line breaks escaped) or the entries' JSON; get prints the whole text as stored.
TEST_F(ProgramCommandLine, ListSearchAndGetShowTheHistory) {
    options.capture = false;
    startWithTexts();
    // The repeated text is the oldest of the three, so the check looks further back than the
    // newest entry. The cases below still find it in place 3, once: the refused add neither moved
    // nor doubled it.
    EXPECT_EQ(program->command({QStringLiteral("add"), plainText}).errors.toStdString(),
              "brindle: not stored again: the same text was stored in the last 10 minutes\n");

    struct Case {
        const char* name;
        QStringList arguments;
        // Each item is either a whole line of output or just the ID expected in that line.
        QStringList lines;
    };
    // The searches use four CJK characters, then two, then "WORDS", which must find "plain words"
    // whatever the case. The letter "o" is in the tabbed and the plain text but not in the CJK
    // one, so it gives two results, newest first; its "-n2" also tries the number joined to the
    // option.
    const Case cases[] = {
        {"list",
         {QStringLiteral("list")},
         {QStringLiteral("1\t%1\ttext\tJust now\tcol1\\tcol2\\nline two\\\\end").arg(tabbedId),
          QStringLiteral("2\t%1\ttext\tJust now\t%2").arg(cjkId, cjkText),
          QStringLiteral("3\t%1\ttext\tJust now\t%2").arg(plainId, plainText)}},
        {"list -n", {QStringLiteral("list"), QStringLiteral("-n"), QStringLiteral("1")}, {tabbedId}},
        {"search, full-text", {QStringLiteral("search"), QStringLiteral("クリップ")}, {cjkId}},
        {"search, short text", {QStringLiteral("search"), QStringLiteral("日本")}, {cjkId}},
        {"search, words", {QStringLiteral("search"), QStringLiteral("WORDS")}, {plainId}},
        {"search, nothing found", {QStringLiteral("search"), QStringLiteral("absent")}, {}},
        {"search -n",
         {QStringLiteral("search"), QStringLiteral("o"), QStringLiteral("-n2")},
         {tabbedId, plainId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A search that finds nothing also has to exit with 0, as succeed checks; its list of
        // lines is then empty.
        const QStringList lines = succeed(c.arguments).split(u'\n', Qt::SkipEmptyParts);
        // Stops here on a mismatch, because the loop indexes both lists.
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join(u'\n').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Section 1 of a line split at tabs is its second column, the ID.
            EXPECT_TRUE(lines[i] == c.lines[i] || lines[i].section(u'\t', 1, 1) == c.lines[i])
                << lines[i].toStdString();
        }
        // The same command with --json must give the same entries in the same order. The IDs are
        // taken from the plain output, as the expected items may be whole lines.
        QStringList json = c.arguments;
        json << QStringLiteral("--json");
        const QStringList jsonLines = succeed(json).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(jsonLines.size(), c.lines.size());
        for (qsizetype i = 0; i < jsonLines.size(); ++i) {
            const Json entry = parseJson(jsonLines[i].toStdString());
            EXPECT_EQ(fromStd(entry.at("id").get<std::string>()), lines[i].section(u'\t', 1, 1));
        }
    }

    // The JSON carries the text with its real tab and line break, not the escaped preview.
    const Json tabbed =
        parseJson(linesOf(run({QStringLiteral("list"), QStringLiteral("--json")}))[0].toStdString());
    EXPECT_EQ(fromStd(tabbed.at("text").get<std::string>()), tabbedText);
    EXPECT_EQ(tabbed.at("type"), "text");
    // The comparison is exact, so get must not add a line break after the text.
    EXPECT_EQ(succeed({QStringLiteral("get"), QStringLiteral("1")}), tabbedText);
    EXPECT_EQ(succeed({QStringLiteral("get"), cjkId}), cjkText);
    EXPECT_EQ(program->stop(), 0);
}

// pin, unpin, delete and copy change the history as the popup's buttons do; an entry is named
// by its place in the list or by its ID, and copying an entry back stores nothing new.
TEST_F(ProgramCommandLine, EditsAndCopyWorkLikeThePopup) {
    startWithTexts();
    // Place 3 is the plain text, the oldest entry; pinning moves it to the top of the list.
    EXPECT_EQ(succeed({QStringLiteral("pin"), QStringLiteral("3")}), QString());
    EXPECT_EQ(linesOf(run({QStringLiteral("list")}))[0].section(u'\t', 1, 1), plainId);
    // Pinning a pinned entry leaves it pinned: pin sets the state and does not toggle it.
    succeed({QStringLiteral("pin"), plainId});
    EXPECT_EQ(test::rowsIn(program->databasePath(), "pinned = 1"), 1);
    // The pinned plain text now has place 1. Once unpinned it falls back by age, and the tabbed
    // text leads again.
    succeed({QStringLiteral("unpin"), QStringLiteral("1")});
    EXPECT_EQ(linesOf(run({QStringLiteral("list")}))[0].section(u'\t', 1, 1), tabbedId);

    succeed({QStringLiteral("copy"), cjkId});
    EXPECT_EQ(QString::fromUtf8(test::xclipPaste(QStringLiteral("UTF8_STRING"))), cjkText);
    // Place 1 is still the tabbed text, so copying the CJK entry back did not move that entry to
    // the top.
    succeed({QStringLiteral("copy"), QStringLiteral("1")});
    EXPECT_EQ(QString::fromUtf8(test::xclipPaste(QStringLiteral("UTF8_STRING"))), tabbedText);

    succeed({QStringLiteral("delete"), cjkId});
    EXPECT_EQ(linesOf(run({QStringLiteral("list")})).size(), 2);
    const test::ToolResult gone = run({QStringLiteral("get"), cjkId});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.errors.toStdString(), "brindle: no entry with the ID " + cjkId.toStdString() + "\n");
    // Place 3 existed before the delete; with two entries left it is out of range.
    const test::ToolResult beyond = run({QStringLiteral("copy"), QStringLiteral("3")});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.errors.toStdString(), "brindle: no entry 3 in the history (it lists 2)\n");

    // A copy the program made is not captured: a text copied by another program afterwards is
    // the only new row.
    test::xclipCopy("marker copied afterwards");
    ASSERT_TRUE(test::spinUntil([&] {
        return test::rowsIn(program->databasePath(), "body_text = 'marker copied afterwards'") == 1;
    }));
    // Three added texts and the marker make 4. The deleted entry is no longer listed, but its row
    // still counts here.
    EXPECT_EQ(test::rowsIn(program->databasePath(), "1"), 4);
    EXPECT_EQ(program->stop(), 0);
}

// An image copied by another program: list shows it as the popup does, get writes exactly the
// stored PNG, running or not, and copy puts the image back without storing it again.
TEST_F(ProgramCommandLine, ImagesComeOutAsTheirStoredPng) {
    start();
    QImage image(48, 24, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::xclipCopy(png, QStringLiteral("image/png"));
    // The program stores a copy some time after xclip offers it, so the test waits for the row
    // before it looks for the file.
    ASSERT_TRUE(
        test::spinUntil([&] { return test::rowsIn(program->databasePath(), "type = 'image'") == 1; }));
    const QStringList blobs = QDir(dir.file(QStringLiteral("blobs"))).entryList(QDir::Files);
    ASSERT_EQ(blobs.size(), 1);
    QFile blob(dir.file(QStringLiteral("blobs/") + blobs[0]));
    ASSERT_TRUE(blob.open(QIODevice::ReadOnly));
    // The bytes of the blob file, not those of png, are what get is held to below.
    const QByteArray stored = blob.readAll();

    // The columns are place, ID, type, age and preview, at indexes 0 to 4.
    const QStringList line = linesOf(run({QStringLiteral("list")}))[0].split(u'\t');
    EXPECT_EQ(line[2], QStringLiteral("image"));
    EXPECT_EQ(line[4], QStringLiteral("[Image %1 bytes]").arg(stored.size()));
    // Compared inside EXPECT_TRUE, so a failure does not print the binary data.
    EXPECT_TRUE(run({QStringLiteral("get"), QStringLiteral("1")}).output == stored);

    // This text takes the image off the clipboard, so the paste below can only get it from the
    // copy command. It is also the newest entry, which puts the image in place 2.
    test::xclipCopy("something else");
    ASSERT_TRUE(test::spinUntil([&] { return test::rowsIn(program->databasePath(), "type = 'text'") == 1; }));
    succeed({QStringLiteral("copy"), QStringLiteral("2")});
    const QImage back = QImage::fromData(test::xclipPaste(QStringLiteral("image/png")), "PNG");
    EXPECT_EQ(back.size(), image.size());
    // When this later text has been stored, the count of images shows whether the image copied
    // back was captured as well.
    test::xclipCopy("marker after the image");
    ASSERT_TRUE(test::spinUntil([&] { return test::rowsIn(program->databasePath(), "type = 'text'") == 2; }));
    EXPECT_EQ(test::rowsIn(program->databasePath(), "type = 'image'"), 1);

    EXPECT_EQ(program->stop(), 0);
    // Asks by ID with the program stopped, so the image comes from the files in the data
    // directory.
    EXPECT_TRUE(run({QStringLiteral("get"), line[1]}).output == stored);
}

// Without a running program, list, search and get read the history file, and every other
// command fails with one line; a data directory without a history has nothing to read.
TEST_F(ProgramCommandLine, WithoutTheProgramOnlyReadingWorks) {
    options.capture = false;
    const test::ToolResult empty = run({QStringLiteral("list")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.errors.toStdString(), "brindle: Brindle is not running and has no history yet\n");
    // Reading must not create a database where there was none.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("brindle.db"))));

    startWithTexts();
    const QString listed = succeed({QStringLiteral("list")});
    EXPECT_EQ(program->stop(), 0);

    // Whole lines are compared, so reading the file has to give the same places, IDs, ages and
    // escapes as the running program gave.
    EXPECT_EQ(succeed({QStringLiteral("list")}), listed);
    EXPECT_EQ(
        linesOf(run({QStringLiteral("search"), QStringLiteral("クリップ"), QStringLiteral("--json")})).size(),
        1);
    EXPECT_EQ(succeed({QStringLiteral("get"), QStringLiteral("1")}), tabbedText);
    EXPECT_EQ(succeed({QStringLiteral("get"), cjkId}), cjkText);

    // These arguments are well formed, so the failure is exit code 1 for the absent program and
    // not 2 for wrong usage.
    const QStringList refused[] = {
        {QStringLiteral("show")},
        {QStringLiteral("toggle")},
        {QStringLiteral("copy"), QStringLiteral("1")},
        {QStringLiteral("add"), QStringLiteral("new text")},
        {QStringLiteral("delete"), QStringLiteral("1")},
        {QStringLiteral("pin"), QStringLiteral("1")},
        {QStringLiteral("unpin"), QStringLiteral("1")},
        {QStringLiteral("devices")},
        {QStringLiteral("pair"), QStringLiteral("confirm"), QStringLiteral("123456")},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const test::ToolResult result = run(arguments, "text from input");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errors, notRunning);
        EXPECT_TRUE(result.output.isEmpty());
    }
    // Still the three texts from before: the refused add stored nothing.
    EXPECT_EQ(test::rowsIn(dir.file(QStringLiteral("brindle.db")), "1"), 3);
}

// Help, the version and usage errors, for every command, need no program.
TEST_F(ProgramCommandLine, UsageErrorsExitWithTwo) {
    const char* commands[] = {"show", "toggle", "list", "search", "copy",    "add",
                              "get",  "delete", "pin",  "unpin",  "devices", "pair"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const test::ToolResult help = run({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(
            outputOf(help).startsWith(QStringLiteral("Usage: brindle %1").arg(QLatin1String(command))));
        const test::ToolResult version = run({QString::fromLatin1(command), QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0);
        // BRINDLE_VERSION has to be a string literal, as it is joined to its neighbours when
        // compiled.
        EXPECT_EQ(outputOf(version), QStringLiteral("brindle " BRINDLE_VERSION "\n"));
    }
    EXPECT_TRUE(
        outputOf(run({QStringLiteral("--help")})).contains(QStringLiteral("pair confirm|reject CODE")));

    struct Case {
        const char* name;
        QStringList arguments;
        // The start of the message after "brindle: "; the text may go on after it.
        const char* problem;
    };
    // No program runs and there is no history, which alone would give exit code 1. The 2 expected
    // below shows that the arguments are checked first. The "-n" cases cover a number that is
    // absent, not numeric, or 0.
    const Case cases[] = {
        {"unknown command", {QStringLiteral("frobnicate")}, "unknown command frobnicate"},
        {"unknown option", {QStringLiteral("list"), QStringLiteral("--all")}, "unknown option --all"},
        {"--json where there is none",
         {QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--json")},
         "unknown option --json"},
        {"list with a text", {QStringLiteral("list"), QStringLiteral("words")}, "wrong arguments"},
        {"search without a text", {QStringLiteral("search")}, "wrong arguments"},
        {"-n without a number", {QStringLiteral("list"), QStringLiteral("-n")}, "-n needs a number"},
        {"-n of letters",
         {QStringLiteral("list"), QStringLiteral("-n"), QStringLiteral("ten")},
         "-n needs a number"},
        {"-n of 0", {QStringLiteral("list"), QStringLiteral("-n0")}, "-n needs a number"},
        {"get without an entry", {QStringLiteral("get")}, "wrong arguments"},
        {"delete of two entries",
         {QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("2")},
         "wrong arguments"},
        {"add of two texts",
         {QStringLiteral("add"), QStringLiteral("a"), QStringLiteral("b")},
         "add takes one TEXT"},
        {"pair without a code", {QStringLiteral("pair"), QStringLiteral("confirm")}, "wrong arguments"},
        {"pair with another action",
         {QStringLiteral("pair"), QStringLiteral("accept"), QStringLiteral("123456")},
         "wrong arguments"},
        {"show with an argument", {QStringLiteral("show"), QStringLiteral("now")}, "wrong arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.errors.startsWith(QByteArray("brindle: ") + c.problem))
            << result.errors.toStdString();
        EXPECT_TRUE(result.errors.endsWith("Try 'brindle --help'.\n"));
    }
}

// add takes the text from standard input, read to its end, when no argument gives it; an empty
// text, or one over the size limit of copies, is refused.
TEST_F(ProgramCommandLine, AddFollowsTheRulesOfCopies) {
    options.capture = false;
    start();
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        int exitCode;
        const char* errors;
    };
    // 10 * 1024 * 1024 is 10485760, the limit itself, so this is one byte too many.
    const QByteArray overLimit(10 * 1024 * 1024 + 1, 'x');
    // The accepted input of 1048576 bytes does not fit in a pipe at once, so the command has to go
    // on reading until the input ends.
    const Case cases[] = {
        {"empty argument",
         {QStringLiteral("add"), QString()},
         {},
         1,
         "brindle: nothing to add: the text is empty\n"},
        {"empty input", {QStringLiteral("add")}, {}, 1, "brindle: nothing to add: the text is empty\n"},
        {"input over the limit",
         {QStringLiteral("add")},
         overLimit,
         1,
         "brindle: the text is over the limit of 10485760 bytes\n"},
        {"input of many pipe buffers", {QStringLiteral("add")}, overLimit.left(1024 * 1024), 0, ""},
        {"input with a line break", {QStringLiteral("add")}, "piped line\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolResult result = run(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.errors.toStdString(), c.errors);
    }
    EXPECT_EQ(test::rowsIn(program->databasePath(), "byte_size = 1048576"), 1);
    // char(10) is the line break: text from standard input is stored with its last line break and
    // not trimmed.
    EXPECT_EQ(test::rowsIn(program->databasePath(), "body_text = 'piped line' || char(10)"), 1);
    // Of the five cases, the two with exit code 0 left a row.
    EXPECT_EQ(test::rowsIn(program->databasePath(), "1"), 2);
    EXPECT_EQ(program->stop(), 0);
}

// A second start shows the running program's popup and ends with 0; show and toggle do what
// the hotkey does. The endpoint lives in the user's runtime folder when there is one.
TEST_F(ProgramCommandLine, ASecondStartShowsTheFirstProgram) {
    options.capture = false;
    const QString runtime = dir.file(QStringLiteral("runtime"));
    // Set before start() and kept in the options, so the program and the commands look for the
    // endpoint in the same folder.
    options.environment << QStringLiteral("XDG_RUNTIME_DIR=") + runtime;
    start();
    // The popup has to be hidden first, or its showing below would prove nothing about the second
    // start.
    ASSERT_TRUE(test::waitForPopup(false));

    // No arguments at all: this is an ordinary start of the program, not a command.
    const test::ToolResult second = run({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.errors.toStdString(), "brindle: Brindle is already running; showing its window\n");
    EXPECT_TRUE(test::waitForPopup(true)) << "the popup did not show";
    EXPECT_EQ(program->logCount(QStringLiteral("=== Brindle")), 1) << "a second program started";

    succeed({QStringLiteral("toggle")});
    EXPECT_TRUE(test::waitForPopup(false));
    succeed({QStringLiteral("toggle")});
    EXPECT_TRUE(test::waitForPopup(true));
    // The popup is already up, and show keeps it so, where another toggle would hide it.
    succeed({QStringLiteral("show")});
    EXPECT_TRUE(test::waitForPopup(true));

    const QString folder = runtime + QStringLiteral("/brindle");
    // Qt lists sockets only when QDir::System is among the filters.
    const QStringList sockets = QDir(folder).entryList({QStringLiteral("*.sock")}, QDir::System);
    ASSERT_EQ(sockets.size(), 1);
    // Qt keeps permissions as one hex digit each for owner, user, group and others, so 0x0077
    // covers group and others. The mask for the socket, 0x0177, also covers execution by the user:
    // mode 0600 gives 0x6600 and passes, 0700 gives 0x7700 and does not.
    EXPECT_EQ(QFile::permissions(folder) & 0x0077, 0);
    EXPECT_EQ(QFile::permissions(folder + u'/' + sockets[0]) & 0x0177, 0);
    EXPECT_EQ(program->stop(), 0);
}

// Two programs started at the same moment on one data directory: one runs on, the other shows
// it and ends.
TEST_F(ProgramCommandLine, TwoStartsAtOnceLeaveOneProgram) {
    options.capture = false;
    QProcess first;
    QProcess second;
    // Both are started before either is waited for, so that their startups overlap.
    for (QProcess* process : {&first, &second}) {
        process->setProcessEnvironment(test::RunningProgram::environment(dir.path(), options));
        process->start(test::RunningProgram::binaryPath(), {});
    }
    ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());
    // Either process may be the one that gives way, so the test waits for whichever ends and sorts
    // them out afterwards.
    ASSERT_TRUE(test::spinUntil([&] {
        return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
    })) << "both programs run";
    QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess& running = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitCode(), 0);
    EXPECT_TRUE(ended.readAllStandardError().contains("Brindle is already running"));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(test::waitForPopup(true)) << "the popup of the program that runs did not show";

    options.deviceId = QStringLiteral("e2e-device");
    // An entry ID has 26 characters. A failed add would print no ID, so the length shows that the
    // remaining program answered.
    EXPECT_EQ(add(QStringLiteral("to the one that runs")).size(), 26);
    ::kill(pid_t(running.processId()), SIGTERM);
    EXPECT_TRUE(running.waitForFinished(10000));
    // The program handles SIGTERM as a normal request to end and exits with 0.
    EXPECT_EQ(running.exitCode(), 0);
}

// A killed program leaves its socket behind; the next start takes the endpoint over and serves it.
TEST_F(ProgramCommandLine, AKilledProgramsEndpointIsTakenOver) {
    options.capture = false;
    start();
    // kill() sends SIGKILL, which leaves the program no chance to remove its socket.
    program->process().kill();
    ASSERT_TRUE(program->process().waitForFinished(10000));
    ASSERT_EQ(
        QDir(dir.file(QStringLiteral("run"))).entryList({QStringLiteral("*.sock")}, QDir::System).size(), 1);
    // A socket file that nobody listens on must read the same as no socket: the program is not
    // running.
    EXPECT_EQ(run({QStringLiteral("show")}).errors, notRunning);

    start();
    ASSERT_TRUE(program->waitForLog(QStringLiteral("registered"), 2)) << "the second program did not start";
    EXPECT_EQ(add(QStringLiteral("after the takeover")).size(), 26);
    // The first program stored nothing, so the entry just added is the only one.
    EXPECT_EQ(linesOf(run({QStringLiteral("list")})).size(), 1);
    EXPECT_EQ(program->stop(), 0);
}

// devices prints this device, the pairing requests, connections and paired devices; a code that
// no pairing request shows is refused.
TEST_F(ProgramCommandLine, DevicesShowsThisDevice) {
    options.capture = false;
    start();
    const Json devices =
        parseJson(succeed({QStringLiteral("devices"), QStringLiteral("--json")}).toStdString());
    EXPECT_EQ(devices.at("device").at("id"), "e2e-device");
    EXPECT_EQ(devices.at("device").at("fingerprint").get<std::string>().size(), 19u);
    EXPECT_EQ(devices.at("pairingRequests"), Json::array());
    EXPECT_EQ(devices.at("paired"), Json::array());
    // at() throws when the key is absent, so syncOff has to be there and be null.
    EXPECT_EQ(devices.at("syncOff"), nullptr);

    const QStringList text = linesOf(run({QStringLiteral("devices")}));
    // Guards the two indexes below; more lines may follow them.
    ASSERT_GE(text.size(), 2);
    EXPECT_TRUE(text[0].startsWith(QStringLiteral("This device: ")));
    EXPECT_TRUE(text[0].endsWith(QStringLiteral(" (e2e-device)")));
    // Taken from the JSON output, so the two forms of devices must agree on the fingerprint.
    EXPECT_EQ(text[1], QStringLiteral("Key fingerprint: ") +
                           fromStd(devices.at("device").at("fingerprint").get<std::string>()));

    // The code has a valid form, so the command gets past the usage check and the running program
    // refuses it, with exit code 1.
    const test::ToolResult wrongCode =
        run({QStringLiteral("pair"), QStringLiteral("confirm"), QStringLiteral("000000")});
    EXPECT_EQ(wrongCode.exitCode, 1);
    EXPECT_EQ(wrongCode.errors.toStdString(), "brindle: no pairing request shows the code 000000\n");
    EXPECT_EQ(program->stop(), 0);
}

} // namespace
