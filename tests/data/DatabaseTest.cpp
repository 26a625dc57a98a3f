#include "core/Log.h"
#include "data/AppDatabase.h"
#include "support/Await.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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
    c.exec("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, body_text, "
           "byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h1', 'Quarterly Report draft', 22), "
           "('b', 2, 0, 'n', 'image', 'h2', NULL, 10)");
    c.setUserVersion(1);
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogHook([this](const QString& line) { logged << line; });
    }
    void TearDown() override { setLogHook([](const QString&) {}); }
    QString path() const { return dir.file(QStringLiteral("brindle.db")); }

    test::TempDir dir;
    QStringList logged;
};

} // namespace

TEST_F(DatabaseTest, OpensLazilyAndCreatesTheWholeSchema) {
    AppDatabase db(path());
    EXPECT_FALSE(QFile::exists(path())) << "the file is opened by the first statement";
    const QStringList objects = await(query(db, "SELECT name FROM sqlite_master WHERE type IN ('index','trigger') "
                                                "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    EXPECT_EQ(objects, (QStringList{"clip_fts_delete", "clip_fts_insert", "clip_fts_update", "idx_clip_entries_hash",
                                    "idx_clip_entries_hlc", "idx_clip_entries_list",
                                    "idx_clip_entries_trim"}));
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
    EXPECT_EQ(await(query(db, "SELECT entry_id FROM clip_fts WHERE clip_fts MATCH '\"report\"'")), QStringList{"a"});
    EXPECT_EQ(await(query(db, "SELECT count(*) FROM clip_fts")), QStringList{"2"}) << "images are indexed too";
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
            c.exec("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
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
            c.exec("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, "
                   "body_text, byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h', 'hello there', 11)");
        }));
    }
    AppDatabase reopened(path());
    EXPECT_EQ(await(query(reopened, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%entry_id = old.id%'")),
              QStringList{"0"});
    await(reopened.run([](SqliteConnection& c) { c.exec("DELETE FROM clip_entries"); }));
    EXPECT_EQ(await(query(reopened, "SELECT count(*) FROM clip_fts")), QStringList{"0"});
}

// Replacing a row (a merge writes whole rows) leaves exactly one index row for it.
TEST_F(DatabaseTest, ReplacingARowLeavesNoStaleIndexRow) {
    AppDatabase db(path());
    await(db.run([](SqliteConnection& c) {
        for (const char* text : {"first text", "second text"}) {
            c.prepare("INSERT OR REPLACE INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, "
                      "content_hash, body_text, byte_size) VALUES ('a', 1, 0, 'n', 'text', 'h', ?, 11)")
                .bind(1, QString::fromLatin1(text))
                .run();
        }
    }));
    EXPECT_EQ(await(query(db, "SELECT body FROM clip_fts")), QStringList{"second text"});
}

TEST_F(DatabaseTest, RunsStatementsInIssueOrderAndPassesErrorsBack) {
    AppDatabase db(path());
    QStringList order;
    auto first = db.run([&order](SqliteConnection&) { order << "first"; });
    auto failing = db.run([](SqliteConnection& c) { c.exec("SELECT * FROM no_such_table"); });
    auto last = db.run([&order](SqliteConnection&) { order << "last"; return 7; });
    await([](auto a, auto b, auto c) -> QCoro::Task<> {
        co_await a;
        EXPECT_THROW(co_await b, DatabaseError);
        EXPECT_EQ(co_await c, 7);
    }(std::move(first), std::move(failing), std::move(last)));
    EXPECT_EQ(order, (QStringList{"first", "last"}));
}

TEST_F(DatabaseTest, AnUnopenableFileFailsEveryStatement) {
    AppDatabase db(dir.file(QStringLiteral("missing/brindle.db")));
    EXPECT_THROW(await(db.open()), DatabaseError);
}
