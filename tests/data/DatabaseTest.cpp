#include "core/Files.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "data/AppDatabase.h"
#include "data/ClipRepository.h"
#include "data/PairTokenizer.h"
#include "support/Await.h"
#include "support/ReadOnlyDir.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QMutex>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace brindle;
using test::await;

namespace {

QStringList column(SqliteConnection& c, const char* sql) {
    QStringList values;
    Statement statement = c.prepare(sql);
    while (statement.step()) {
        values << statement.text(0);
    }
    return values;
}

QCoro::Task<QStringList> query(AppDatabase& db, const char* sql) {
    auto rows = db.run([sql](SqliteConnection& c) { return column(c, sql); });
    co_return co_await rows;
}

// The schema of the version before the full-text index, with two rows in it.
void writeVersionOneDatabase(const QString& path) {
    SqliteConnection c(path);
    c.exec(R"sql(CREATE TABLE clip_entries (id TEXT NOT NULL PRIMARY KEY, hlc_physical INTEGER NOT NULL,
      hlc_counter INTEGER NOT NULL, hlc_node_id TEXT NOT NULL, type TEXT NOT NULL, content_hash TEXT NOT NULL,
      body_text TEXT NULL, blob_ref TEXT NULL, byte_size INTEGER NOT NULL,
      pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1)), pinned_at_ms INTEGER NULL,
      deleted INTEGER NOT NULL DEFAULT 0 CHECK (deleted IN (0, 1)), deleted_at_ms INTEGER NULL,
      meta_json TEXT NOT NULL DEFAULT '{}'))sql");
    c.exec("CREATE INDEX idx_clip_entries_hash ON clip_entries (content_hash)");
    c.exec("CREATE INDEX idx_clip_entries_hlc ON clip_entries (hlc_physical, hlc_counter)");
    c.exec("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
           "body_text, "
           "byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h1', 'Quarterly Report draft', 22), "
           "('b', 2, 0, 'n', 'image', 'h2', NULL, 10)");
    c.setUserVersion(1);
}

// The damage found in the field: every page of the index's segments overwritten.
constexpr auto kDamageIndex = "UPDATE clip_fts_data SET block = randomblob(length(block)) WHERE id > 10";

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database thread logs too.
        setLogHook([this](const QString& line) {
            const QMutexLocker lock(&loggedMutex);
            logged << line;
        });
    }
    void TearDown() override {
        setLogHook([](const QString&) {});
    }
    QString path() const { return dir.file(QStringLiteral("brindle.db")); }
    int loggedCount(const QString& text) {
        const QMutexLocker lock(&loggedMutex);
        return int(logged.filter(text).size());
    }

    test::TempDir dir;
    QMutex loggedMutex;
    QStringList logged;
};

// A repository over one database file, with virtual time; captures are numbered texts.
class Capturing {
public:
    explicit Capturing(const QString& path) : database(path) {}

    std::optional<ClipEntry> capture(int number) {
        clock.advance(Millis(1000));
        const QString text = QStringLiteral("copied text number %1.").arg(number);
        return test::await(repository.addCaptured(ClipType::text, sha256Hex(text.toUtf8()), text,
                                                  std::nullopt, text.size()));
    }
    std::size_t found(const std::optional<QString>& query) {
        return test::await(repository.history(query)).size();
    }

    test::VirtualClock clock;
    AppDatabase database;
    LocalClock localClock{clock, QStringLiteral("local")};
    ClipRepository repository{database, localClock, [] { return kKeepAll; }, clock};

private:
    static constexpr RetentionPolicy kKeepAll{1'000'000, std::nullopt};
};

} // namespace

TEST_F(DatabaseTest, OpensLazilyAndCreatesTheWholeSchema) {
    AppDatabase db(path());
    EXPECT_FALSE(QFile::exists(path())) << "the file is opened by the first statement";
    const QStringList objects =
        await(query(db, "SELECT name FROM sqlite_master WHERE type IN ('index','trigger') "
                        "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    EXPECT_EQ(
        objects,
        (QStringList{"clip_fts_delete", "clip_fts_insert", "clip_fts_update", "clip_unpinned_count_delete",
                     "clip_unpinned_count_insert", "clip_unpinned_count_update", "idx_clip_entries_hash",
                     "idx_clip_entries_hlc", "idx_clip_entries_list", "idx_clip_entries_trim"}));
    EXPECT_EQ(await(query(db, "PRAGMA user_version")), QStringList{"2"});
    EXPECT_EQ(await(query(db, "PRAGMA journal_mode")), QStringList{"wal"});
    EXPECT_EQ(await(query(db, "PRAGMA synchronous")), QStringList{"1"}) << "NORMAL";
    EXPECT_TRUE(db.ftsAvailable());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(DatabaseTest, MigratesVersionOneAndIndexesExistingRows) {
    writeVersionOneDatabase(path());
    AppDatabase db(path());
    EXPECT_EQ(await(query(db, "PRAGMA user_version")), QStringList{"2"});
    EXPECT_TRUE(db.ftsAvailable());
    EXPECT_EQ(await(query(db, "SELECT entry_id FROM clip_fts WHERE clip_fts MATCH '\"report\"'")),
              QStringList{"a"});
    EXPECT_EQ(await(query(db, "SELECT count(*) FROM clip_fts")), QStringList{"2"})
        << "images are indexed too";
}

TEST_F(DatabaseTest, AnOrdinaryOpenFindsTheIndexAgain) {
    {
        AppDatabase db(path());
        await(db.open());
    }
    AppDatabase reopened(path());
    await(reopened.open());
    EXPECT_TRUE(reopened.ftsAvailable());
}

TEST_F(DatabaseTest, AnOrdinaryOpenRebuildsAMissingIndex) {
    {
        AppDatabase db(path());
        await(db.run([](SqliteConnection& c) {
            c.exec(
                "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
                "body_text, byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h', 'hello there', 11)");
            c.exec("DROP TABLE clip_fts");
        }));
    }
    AppDatabase reopened(path());
    EXPECT_EQ(await(query(reopened, "SELECT entry_id FROM clip_fts WHERE clip_fts MATCH '\"there\"'")),
              QStringList{"a"});
    EXPECT_TRUE(reopened.ftsAvailable());
}

// Files whose full-text rows were keyed by entry ID get rowid-keyed triggers and a rebuilt index.
TEST_F(DatabaseTest, AnOrdinaryOpenReplacesEntryIdKeyedTriggers) {
    {
        AppDatabase db(path());
        await(db.run([](SqliteConnection& c) {
            c.exec("DROP TRIGGER clip_fts_delete");
            c.exec("CREATE TRIGGER clip_fts_delete AFTER DELETE ON clip_entries BEGIN "
                   "DELETE FROM clip_fts WHERE entry_id = old.id; END");
            c.exec(
                "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
                "body_text, byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h', 'hello there', 11)");
        }));
    }
    AppDatabase reopened(path());
    EXPECT_EQ(
        await(query(reopened, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%entry_id = old.id%'")),
        QStringList{"0"});
    await(reopened.run([](SqliteConnection& c) { c.exec("DELETE FROM clip_entries"); }));
    EXPECT_EQ(await(query(reopened, "SELECT count(*) FROM clip_fts")), QStringList{"0"});
}

// A file of the build before the short-search index (its triggers fill the full-text index
// alone) gets both indexes on its next open; one- and two-character searches then use the new
// index and find what the scan finds.
TEST_F(DatabaseTest, AnOrdinaryOpenAddsTheShortSearchIndex) {
    {
        Capturing history(path());
        for (int i = 0; i < 3; ++i) {
            history.capture(i);
        }
    }
    {
        SqliteConnection c(path());
        pairTokenizer::install(c);
        c.exec("DROP TABLE clip_short; DROP TRIGGER clip_fts_insert; DROP TRIGGER clip_fts_delete; "
               "DROP TRIGGER clip_fts_update");
        c.exec("CREATE TRIGGER clip_fts_insert AFTER INSERT ON clip_entries BEGIN\n"
               "  INSERT INTO clip_fts(rowid, entry_id, body) VALUES (new.rowid, new.id, "
               "coalesce(new.body_text, ''));"
               "\nEND");
        c.exec("CREATE TRIGGER clip_fts_delete AFTER DELETE ON clip_entries BEGIN\n"
               "  DELETE FROM clip_fts WHERE rowid = old.rowid;\nEND");
        c.exec("CREATE TRIGGER clip_fts_update AFTER UPDATE OF body_text ON clip_entries BEGIN\n"
               "  DELETE FROM clip_fts WHERE rowid = old.rowid;\n"
               "  INSERT INTO clip_fts(rowid, entry_id, body) VALUES (new.rowid, new.id, "
               "coalesce(new.body_text, ''));"
               "\nEND");
    }
    Capturing history(path());
    EXPECT_EQ(history.found(QStringLiteral("2.")), 1u);
    EXPECT_TRUE(history.database.shortIndexAvailable());
    EXPECT_EQ(
        await(query(history.database, "SELECT count(*) FROM clip_short WHERE clip_short MATCH '\"1.\"'")),
        QStringList{"1"});
    history.capture(3);
    EXPECT_EQ(history.found(QStringLiteral("R")), 4u);
    EXPECT_EQ(history.found(QStringLiteral("3.")), 1u);
}

// The count of live unpinned rows that trimming reads: made for a file of an earlier build that
// has none, repaired where it disagrees with the rows (with a line in the log), and kept in
// step by every kind of write afterwards.
TEST_F(DatabaseTest, AnOpenMakesOrRepairsTheHistoryCount) {
    constexpr auto kCount = "SELECT live FROM clip_unpinned_count";
    constexpr auto kRows = "SELECT count(*) FROM clip_entries WHERE pinned = 0 AND deleted = 0";
    const char* const damages[] = {
        "DROP TABLE clip_unpinned_count; DROP TRIGGER clip_unpinned_count_insert; "
        "DROP TRIGGER clip_unpinned_count_delete; DROP TRIGGER clip_unpinned_count_update",
        "UPDATE clip_unpinned_count SET live = 999",
    };
    for (const char* damage : damages) {
        QFile::remove(path());
        {
            Capturing history(path());
            for (int i = 0; i < 4; ++i) {
                history.capture(i);
            }
        }
        {
            SqliteConnection c(path());
            c.exec(damage);
        }
        Capturing history(path());
        EXPECT_EQ(await(query(history.database, kCount)), QStringList{"4"}) << damage;
        const auto kept = history.capture(4);
        ASSERT_TRUE(kept);
        EXPECT_EQ(await(history.repository.setPinned(kept->id, true)), 1);
        await(history.database.run([](SqliteConnection& c) {
            c.exec("UPDATE clip_entries SET deleted = 1 WHERE rowid = (SELECT min(rowid) FROM clip_entries)");
            c.exec("INSERT OR REPLACE INTO clip_entries SELECT * FROM clip_entries WHERE pinned = 0 LIMIT 1");
            c.exec("DELETE FROM clip_entries WHERE rowid = (SELECT max(rowid) FROM clip_entries WHERE pinned "
                   "= 0)");
        }));
        EXPECT_EQ(await(query(history.database, kCount)), await(query(history.database, kRows))) << damage;
    }
    EXPECT_EQ(loggedCount(QStringLiteral("history count repaired: 999 stored, 4 counted")), 1);
}

// Replacing a row (a merge writes whole rows) leaves exactly one index row for it.
TEST_F(DatabaseTest, ReplacingARowLeavesNoStaleIndexRow) {
    AppDatabase db(path());
    await(db.run([](SqliteConnection& c) {
        for (const char* text : {"first text", "second text"}) {
            c.prepare(
                 "INSERT OR REPLACE INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, "
                 "content_hash, body_text, byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h', ?, 11)")
                .bind(1, QString::fromLatin1(text))
                .run();
        }
    }));
    EXPECT_EQ(await(query(db, "SELECT body FROM clip_fts")), QStringList{"second text"});
}

// A kept statement starts afresh at each use, without the bindings of the last one; a second
// use while the first is still stepping gets a statement of its own.
TEST_F(DatabaseTest, AKeptStatementServesOneUseAtATime) {
    AppDatabase db(path());
    const std::string sql = "SELECT ?1 UNION ALL SELECT 2";
    const QStringList read = await(db.run([&sql](SqliteConnection& c) {
        QStringList values;
        {
            Statement outer = c.reuse(sql);
            outer.bind(1, std::int64_t(1));
            outer.step();
            values << outer.text(0);
            Statement inner = c.reuse(sql);
            inner.bind(1, std::int64_t(5));
            inner.step();
            values << inner.text(0);
            outer.step();
            values << outer.text(0);
        }
        Statement again = c.reuse(sql);
        again.step();
        values << (again.isNull(0) ? QStringLiteral("null") : again.text(0));
        return values;
    }));
    EXPECT_EQ(read, (QStringList{"1", "5", "2", "null"}));
}

TEST_F(DatabaseTest, RunsStatementsInIssueOrderAndPassesErrorsBack) {
    AppDatabase db(path());
    QStringList order;
    auto first = db.run([&order](SqliteConnection&) { order << "first"; });
    auto failing = db.run([](SqliteConnection& c) { c.exec("SELECT * FROM no_such_table"); });
    auto last = db.run([&order](SqliteConnection&) {
        order << "last";
        return 7;
    });
    await([](auto a, auto b, auto c) -> QCoro::Task<> {
        co_await a;
        EXPECT_THROW(co_await b, DatabaseError);
        EXPECT_EQ(co_await c, 7);
    }(std::move(first), std::move(failing), std::move(last)));
    EXPECT_EQ(order, (QStringList{"first", "last"}));
}

// Closing the database runs what was issued before and gives its callers their results: a caller
// left waiting would never end, and its coroutine would never be freed.
TEST_F(DatabaseTest, ClosingResumesTheCallersOfIssuedStatements) {
    auto db = std::make_unique<AppDatabase>(path());
    std::optional<int> result;
    auto caller = [](AppDatabase* db, std::optional<int>* result) -> QCoro::Task<> {
        auto reading = db->run([](SqliteConnection&) { return 7; });
        *result = co_await reading;
    };
    auto waiting = caller(db.get(), &result);
    db.reset();
    EXPECT_EQ(result, 7);
}

TEST_F(DatabaseTest, AnUnopenableFileFailsEveryStatement) {
    AppDatabase db(dir.file(QStringLiteral("missing/brindle.db")));
    EXPECT_THROW(await(db.open()), DatabaseError);
}

// When SQLite ends a transaction itself (as it does on a damaged file), the body's own error
// comes out rather than a failed rollback; a transaction inside another is a savepoint that
// rolls back alone.
TEST_F(DatabaseTest, TransactionsKeepTheBodysErrorAndNest) {
    SqliteConnection c(path());
    c.exec("CREATE TABLE t (x)");
    try {
        c.transaction([&] {
            c.exec("INSERT INTO t VALUES (1)");
            c.exec("ROLLBACK");
            throw DatabaseError(QStringLiteral("database disk image is malformed"));
        });
        ADD_FAILURE() << "the body's error was swallowed";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("database disk image is malformed"));
    }
    EXPECT_FALSE(c.inTransaction());

    c.transaction([&] {
        c.exec("INSERT INTO t VALUES (2)");
        EXPECT_THROW(c.transaction([&] {
            c.exec("INSERT INTO t VALUES (3)");
            throw DatabaseError(QStringLiteral("inner"));
        }),
                     DatabaseError);
    });
    Statement rows = c.prepare("SELECT group_concat(x) FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.text(0), QStringLiteral("2"));
}

// A damaged full-text index never costs a capture: in the run that meets the damage and in
// the next, captures go on and searches keep finding (by scanning), while the index is
// rebuilt from the entries; afterwards it answers searches again and checks clean.
TEST_F(DatabaseTest, ADamagedSearchIndexNeverStopsCaptures) {
    {
        Capturing run(path());
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(run.capture(i)) << i;
        }
        test::await(run.database.run([](SqliteConnection& c) { c.exec(kDamageIndex); }));
        EXPECT_EQ(run.found(QStringLiteral("number 7.")), 1u);
        for (int i = 30; i < 70; ++i) {
            ASSERT_TRUE(run.capture(i)) << i;
        }
        ASSERT_TRUE(test::spinUntil([&] { return run.database.ftsAvailable(); }));
        EXPECT_EQ(run.found(QStringLiteral("number 65.")), 1u);
        EXPECT_EQ(run.found(QStringLiteral("number 7.")), 1u);
    }
    {
        SqliteConnection c(path());
        c.exec(kDamageIndex);
    }
    {
        Capturing restarted(path());
        for (int i = 70; i < 110; ++i) {
            ASSERT_TRUE(restarted.capture(i)) << i;
        }
        EXPECT_EQ(restarted.found(QStringLiteral("number 75.")), 1u);
        ASSERT_TRUE(test::spinUntil([&] { return restarted.database.ftsAvailable(); }));
        EXPECT_EQ(restarted.found(QStringLiteral("number 105.")), 1u);
        EXPECT_EQ(restarted.found(QStringLiteral("copied text")), 110u);
        // The damaged index, set aside, is removed in steps too.
        EXPECT_TRUE(test::spinUntil([&] {
            return await(query(restarted.database,
                               "SELECT name FROM sqlite_master WHERE name LIKE '%discarded%'"))
                .isEmpty();
        }));
    }
    EXPECT_EQ(
        loggedCount(QStringLiteral("search index damaged, rebuilding it: database disk image is malformed")),
        2);
    EXPECT_EQ(loggedCount(QStringLiteral("search index rebuilt")), 2);
    EXPECT_EQ(loggedCount(QStringLiteral("cannot rollback")), 0);
    SqliteConnection c(path());
    EXPECT_NO_THROW(c.exec("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')"));
}

// A large index is rebuilt in steps between other statements: a capture issued when the
// rebuild starts is stored long before it ends.
TEST_F(DatabaseTest, ARebuildLetsCapturesIn) {
    constexpr int kRows = 100 * FtsIndex::kFillStepRows;
    {
        AppDatabase db(path());
        await(db.run([](SqliteConnection& c) {
            c.exec("DROP TRIGGER clip_fts_insert"); // rows the index does not hold: it must be rebuilt
            Statement insert = c.prepare(
                "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
                "body_text, byte_size) VALUES (?, ?, 0, 'n', 'text', ?, ?, 20)");
            for (int i = 0; i < kRows; ++i) {
                insert.bind(1, QStringLiteral("old%1").arg(i))
                    .bind(2, std::int64_t(i))
                    .bind(3, QStringLiteral("h%1").arg(i))
                    .bind(4, QStringLiteral("an older text %1.").arg(i))
                    .run();
                insert.reset();
            }
        }));
    }
    Capturing restarted(path());
    ASSERT_TRUE(restarted.capture(1));
    EXPECT_FALSE(restarted.database.ftsAvailable()) << "the capture waited for the whole rebuild";
    EXPECT_EQ(restarted.found(QStringLiteral("older text 17.")), 1u) << "searches scan meanwhile";
    ASSERT_TRUE(test::spinUntil([&] { return restarted.database.ftsAvailable(); }, std::chrono::seconds(60)));
    EXPECT_EQ(restarted.found(QStringLiteral("older text 19999.")), 1u);
    EXPECT_EQ(restarted.found(QStringLiteral("number 1.")), 1u);
}

// A database in a folder that cannot be written opens for reading: the history shows and
// both kinds of search work, a capture fails with the database's error, and the reason the
// file cannot be written names the folder in the system's words.
TEST_F(DatabaseTest, AFolderThatCannotBeWrittenOpensTheHistoryForReading) {
    const QString folder = dir.file(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/brindle.db");
    {
        Capturing run(file);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(run.capture(i));
        }
    }
    const test::ReadOnlyDir readOnly(folder);
    Capturing run(file);
    EXPECT_EQ(run.found(std::nullopt), 3u);
    EXPECT_EQ(run.found(QStringLiteral("number 1.")), 1u);
    EXPECT_EQ(run.found(QStringLiteral("2.")), 1u);
    EXPECT_THROW(run.capture(3), DatabaseError);
    const auto reason = run.database.readOnlyReason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, folder + QStringLiteral(": ") + systemErrorText(::geteuid() == 0 ? EPERM : EACCES));
}
