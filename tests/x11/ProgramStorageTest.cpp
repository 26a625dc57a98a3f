#include "data/AppDatabase.h"
#include "data/PairTokenizer.h"
#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/ReadOnlyDir.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

constexpr auto kDeviceId = "e2e-device";
constexpr auto kDamageIndex = "UPDATE clip_fts_data SET block = randomblob(length(block)) WHERE id > 10";

// Copies `text` and waits until the program has stored it.
void copyAndWaitForRow(const test::RunningProgram& program, const QString& text) {
    test::xclipCopy(text.toUtf8());
    const std::string where = "body_text = '" + text.toStdString() + "'";
    ASSERT_TRUE(test::spinUntil([&] { return test::rowsIn(program.databasePath(), where.c_str()) == 1; }))
        << "not stored: " << text.toStdString() << "\n"
        << program.log().toStdString();
}

// The text of the first live row in the order the popup lists them.
QString firstListed(const QString& databasePath) {
    SqliteConnection db(databasePath);
    Statement first =
        db.prepare("SELECT body_text FROM clip_entries WHERE deleted = 0 "
                   "ORDER BY pinned DESC, pinned_at_ms DESC, hlc_physical DESC, hlc_counter DESC LIMIT 1");
    return first.step() ? first.text(0) : QString();
}

// What the clipboard offers as text now, or nothing while no one answers.
QString clipboardText() {
    try {
        return QString::fromUtf8(test::xclipPaste(QStringLiteral("UTF8_STRING")));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// A history whose newest entries were stamped two hours ahead (a clock that ran fast, a
// restored file): a copy made now is still the newest entry, the first row of the popup, so
// the hotkey and Enter copy it back.
TEST(ProgramStorage, ANewCopyIsNewestAfterEntriesStampedAhead) {
    test::TempDir dir;
    {
        AppDatabase db(dir.file(QString::fromLatin1(AppDatabase::kFileName)));
        const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 120 * 60'000;
        test::await(db.run([ahead](SqliteConnection& c) {
            const struct {
                const char* id;
                qint64 physical;
                const char* node;
                const char* text;
            } rows[] = {{"f1", ahead - 2, kDeviceId, "stamped ahead one"},
                        {"f2", ahead - 1, "another-device", "stamped ahead two"},
                        {"f3", ahead, kDeviceId, "stamped ahead three"}};
            for (const auto& row : rows) {
                c.prepare("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, "
                          "content_hash, "
                          "body_text, byte_size) VALUES (?, ?, 0, ?, 'text', ?, ?, 20)")
                    .bind(1, QString::fromLatin1(row.id))
                    .bind(2, std::int64_t(row.physical))
                    .bind(3, QString::fromLatin1(row.node))
                    .bind(4, QString::fromLatin1(row.id))
                    .bind(5, QString::fromLatin1(row.text))
                    .run();
            }
        }));
    }
    test::RunningProgram program(dir.path());
    copyAndWaitForRow(program, QStringLiteral("copied just now"));
    EXPECT_EQ(firstListed(program.databasePath()), QStringLiteral("copied just now"));

    // Something the program does not keep takes the clipboard, so that Enter shows in it.
    test::xclipCopy("not text", QStringLiteral("application/x-brindle-test"));
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+v")});
    ASSERT_TRUE(program.waitForLog(QStringLiteral("fired")));
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(test::spinUntil([] { return clipboardText() == QStringLiteral("copied just now"); }))
        << "the clipboard holds: " << clipboardText().toStdString();
    EXPECT_EQ(program.stop(), 0);
}

// The index damage found in the field, made while the program was stopped: after the
// restart every copy is still stored, the index is rebuilt, and it checks clean afterwards.
// (The history before the damage is written in-process: a program started again while an
// earlier xclip still owns the clipboard misses its first copy, which is not what this checks.)
TEST(ProgramStorage, CapturesGoOnAfterTheSearchIndexWasDamaged) {
    test::TempDir dir;
    const QString file = dir.file(QString::fromLatin1(AppDatabase::kFileName));
    test::await(AppDatabase(file).open());
    {
        // One row at a time, as copies come: the index then holds many segments to merge.
        SqliteConnection c(file);
        pairTokenizer::install(c); // the triggers index each row for short searches too
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 1; i <= 200; ++i) {
            c.prepare(
                 "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
                 "body_text, byte_size) VALUES (?, ?, 0, ?, 'text', ?, ?, 20)")
                .bind(1, QStringLiteral("before%1").arg(i))
                .bind(2, std::int64_t(now - 1000 * (200 - i)))
                .bind(3, QString::fromLatin1(kDeviceId))
                .bind(4, QStringLiteral("hash%1").arg(i))
                .bind(5, QStringLiteral("before the damage %1").arg(i))
                .run();
        }
        c.exec(kDamageIndex);
    }

    test::RunningProgram program(dir.path());
    for (int i = 1; i <= 5; ++i) {
        copyAndWaitForRow(program, QStringLiteral("after the damage %1").arg(i));
    }
    EXPECT_TRUE(program.waitForLog(QStringLiteral("search index rebuilt"))) << program.log().toStdString();
    EXPECT_EQ(program.logCount(QStringLiteral("search index damaged, rebuilding it: ")), 1);
    EXPECT_EQ(program.logCount(QStringLiteral("capture pipeline error")), 0);
    EXPECT_EQ(program.logCount(QStringLiteral("cannot rollback")), 0);
    EXPECT_EQ(program.stop(), 0);

    SqliteConnection db(program.databasePath());
    EXPECT_NO_THROW(db.exec("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')"));
    Statement found = db.prepare("SELECT count(*) FROM clip_fts WHERE clip_fts MATCH '\"the damage\"'");
    ASSERT_TRUE(found.step());
    EXPECT_EQ(found.integer(0), 205);
}

// A data directory that cannot be written: the program still starts and reads its history,
// and says once, on standard error since there is no tray here, that new copies cannot be
// stored and why; a copy then leaves the database as it was.
TEST(ProgramStorage, AReadOnlyDataDirectoryIsSaidOnce) {
    test::TempDir dir;
    {
        test::RunningProgram program(dir.path());
        copyAndWaitForRow(program, QStringLiteral("kept from before"));
        ASSERT_EQ(program.stop(), 0);
    }
    const QString notice =
        QStringLiteral("brindle: new copies cannot be stored: the history is read-only (%1: ")
            .arg(dir.path());
    QString errorOutput;
    {
        const test::ReadOnlyDir readOnly(dir.path());
        test::RunningProgram::Options options;
        options.startedOnErrorOutput = notice;
        test::RunningProgram program(dir.path(), options);
        test::xclipCopy("copied while read-only");
        test::xclipCopy("copied again while read-only");
        EXPECT_EQ(program.stop(), 0);
        errorOutput = program.errorOutput();
    }
    EXPECT_EQ(errorOutput.count(notice), 1) << errorOutput.toStdString();
    EXPECT_EQ(test::rowsIn(dir.file(QString::fromLatin1(AppDatabase::kFileName)), "1"), 1);
}
