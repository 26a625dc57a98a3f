/*
 * Checks the log that FileLog keeps in log/app.log below a given folder: line format, start
 * banner, rotation to app.log.1, and the process-wide installation behind logLine. Each test works
 * in temporary folders. Tests that read lines back call drain first, and that order has to stay,
 * since a line passed to log need not be in the file before then.
 */
#include "core/FileLog.h"

#include "core/Log.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// A file that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and
// "". Just that last piece is dropped, so a blank line written by mistake would still be counted.
// Empty content gives no lines.
QStringList linesOf(const QByteArray& content) {
    QStringList lines = QString::fromUtf8(content).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The message part of a log line, after the 23-character timestamp and its space.
QString messageOf(const QString& line) {
    return line.mid(24);
}

QByteArray logFile(const test::TempDir& dir, const char* name = "app.log") {
    return dir.read(QStringLiteral("log/") + QString::fromLatin1(name));
}

} // namespace

TEST(FileLog, TimestampIsLocalTimeToTheMillisecond) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 2, 45));
    // Every part is padded to a fixed width, 45 ms becoming "045". The result is therefore 23
    // characters long, the width messageOf cuts off.
    EXPECT_EQ(FileLog::timestamp(t), QStringLiteral("2024-03-05 09:07:02.045"));
}

TEST(FileLog, BannerNamesVersionSystemDataAndId) {
    const QString banner = FileLog::startBanner(QStringLiteral("/d"), QStringLiteral("abc"));
    // BRINDLE_VERSION is joined to its neighbours by the compiler, so it has to be a string
    // literal.
    EXPECT_TRUE(banner.startsWith(QStringLiteral("=== Brindle " BRINDLE_VERSION " start | linux ")))
        << banner.toStdString();
    EXPECT_TRUE(banner.endsWith(QStringLiteral(" | data=/d | id=abc ===")));
    // A null id drops the whole " | id=" part instead of leaving it blank.
    EXPECT_TRUE(
        FileLog::startBanner(QStringLiteral("/d"), QString()).endsWith(QStringLiteral(" | data=/d ===")));
}

TEST(FileLog, WritesLinesInOrderAfterTheBanner) {
    test::TempDir dir;
    // The log folder does not exist yet; unlike the rotation tests, this one leaves it to FileLog
    // to create it.
    FileLog log(dir.path(), QStringLiteral("banner"));
    log.log(QStringLiteral("one"));
    log.log(QString()); // none: nothing written
    log.log(QStringLiteral("two"));
    log.drain(Millis(2000));
    const QStringList lines = linesOf(logFile(dir));
    // The banner, "one" and "two": a line too many would mean that the null text was written after
    // all.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(messageOf(lines[0]), QStringLiteral("banner"));
    EXPECT_EQ(messageOf(lines[2]), QStringLiteral("two"));
    EXPECT_EQ(lines[0].size(), 23 + 1 + 6);
}

TEST(FileLog, RotatesAFullFileAtStart) {
    test::TempDir dir;
    QDir().mkpath(dir.file(QStringLiteral("log")));
    // Exactly kRotateBytes already counts as full; the next test shows that one byte less does
    // not.
    dir.write(QStringLiteral("log/app.log"), QByteArray(FileLog::kRotateBytes, 'x'));
    dir.write(QStringLiteral("log/app.log.1"), "older");
    FileLog log(dir.path(), QStringLiteral("fresh"));
    log.drain(Millis(2000));
    // The size proves that the full file took the place of the earlier app.log.1, whose content
    // was only "older".
    EXPECT_EQ(logFile(dir, "app.log.1").size(), FileLog::kRotateBytes);
    EXPECT_EQ(linesOf(logFile(dir)).size(), 1);
}

TEST(FileLog, KeepsAFileJustBelowTheLimit) {
    test::TempDir dir;
    QDir().mkpath(dir.file(QStringLiteral("log")));
    dir.write(QStringLiteral("log/app.log"), QByteArray(FileLog::kRotateBytes - 1, 'x'));
    FileLog log(dir.path(), QString());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("log/app.log.1"))));
}

// The size is checked every 200 lines: the 200th line still lands in the full file, the
// 201st begins the new one.
TEST(FileLog, RotatesAfterThe200thLineOfAnOversizedFile) {
    test::TempDir dir;
    QDir().mkpath(dir.file(QStringLiteral("log")));
    dir.write(QStringLiteral("log/app.log"), QByteArray(FileLog::kRotateBytes - 100, 'x') + '\n');
    // A null banner keeps the count of 200 to the loop's own lines.
    FileLog log(dir.path(), QString());
    for (int i = 1; i <= 201; ++i) {
        log.log(QStringLiteral("line %1").arg(i));
    }
    log.drain(Millis(2000));
    const QStringList older = linesOf(logFile(dir, "app.log.1"));
    const QStringList current = linesOf(logFile(dir));
    EXPECT_EQ(messageOf(older.last()), QStringLiteral("line 200"));
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(messageOf(current[0]), QStringLiteral("line 201"));
}

TEST(FileLog, AnUnusableFolderTurnsTheLogOff) {
    test::TempDir dir;
    // A plain file named log prevents a folder of that name. Logging must then become a no-op: log
    // and drain still return normally, and logDir is empty.
    dir.write(QStringLiteral("log"), "a file where the folder should be");
    FileLog log(dir.path(), QStringLiteral("banner"));
    EXPECT_FALSE(log.logDir());
    log.log(QStringLiteral("dropped"));
    log.drain(Millis(2000));
}

TEST(FileLog, InstallsOncePerProcess) {
    test::TempDir first;
    test::TempDir second;
    // This must be the first install call in the process, since later ones change nothing. The
    // second call therefore neither moves the log nor adds its banner, which leaves two lines in
    // the first folder.
    FileLog::install(first.path(), QStringLiteral("banner one"));
    FileLog::install(second.path(), QStringLiteral("banner two"));
    logLine(QStringLiteral("through the hook"));
    FileLog::installed()->drain(Millis(2000));
    const QStringList lines = linesOf(logFile(first));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(messageOf(lines[1]), QStringLiteral("through the hook"));
    EXPECT_FALSE(QFile::exists(second.file(QStringLiteral("log/app.log"))));
    EXPECT_EQ(FileLog::installed()->logDir(), first.file(QStringLiteral("log")));
}
