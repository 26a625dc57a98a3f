#include "RepositoryFixture.h"

#include "data/HistorySelect.h"

namespace brindle::test {
namespace {

std::string matchOf(const QString& text) {
    const auto match = ftsMatchQuery(text);
    return match ? match->toStdString() : "(none)";
}

// Texts shorter than three code points have no trigram; everything else becomes one phrase.
TEST(FtsMatchQuery, TurnsTextIntoOnePhrase) {
    const struct {
        QString text;
        std::string expected;
    } cases[] = {
        {QStringLiteral("ab"), "(none)"},
        {QStringLiteral("  ab  "), "(none)"},
        {QString::fromUtf8("中文"), "(none)"},
        {QString::fromUcs4(U"\U0001D11E\U0001D11E"), "(none)"}, // two code points, four UTF-16 units
        {QStringLiteral("abc"), "\"abc\""},
        {QStringLiteral("  a \t b\n\nc  "), "\"a b c\""},
        {QStringLiteral("a\"b"), "\"a\"\"b\""},
        {QStringLiteral("it's"), "\"it's\""},
        {QString::fromUtf8("中文字"), "\"中文字\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchOf(c.text), c.expected) << c.text.toStdString();
    }
}

// The search text reaches SQLite only as a parameter; short texts use LIKE even with FTS.
TEST(HistorySelect, BindsTheSearchTextAndPicksTheForm) {
    const QString hostile = QStringLiteral("x'); DROP TABLE clip_entries; --");
    const auto fts = HistorySelect::forQuery(hostile, true);
    EXPECT_NE(fts.sql.find("MATCH ?"), std::string::npos);
    EXPECT_EQ(fts.sql.find("DROP"), std::string::npos);
    EXPECT_EQ(fts.argument, QStringLiteral("\"x'); DROP TABLE clip_entries; --\""));

    const auto like = HistorySelect::forQuery(hostile, false);
    EXPECT_NE(like.sql.find("LIKE ?"), std::string::npos);
    EXPECT_EQ(like.argument, u'%' + hostile + u'%');

    EXPECT_EQ(HistorySelect::forQuery(QStringLiteral(" ab "), true).argument, QStringLiteral("%ab%"));
    EXPECT_EQ(HistorySelect::forQuery(QStringLiteral("   "), true).argument, std::nullopt);
    EXPECT_EQ(HistorySelect::forQuery(std::nullopt, true).argument, std::nullopt);
    EXPECT_EQ(HistorySelect::forQuery(QString::fromUtf8("a\0bc", 4), true).argument, QStringLiteral("\"abc\""));
}

class HistorySearch : public RepositoryFixture {
protected:
    void SetUp() override {
        const QStringList texts = {
            QStringLiteral("Hello World"),
            QStringLiteral("say a\"b now"),
            QStringLiteral("it's fine"),
            QStringLiteral("50%off deal"),
            QStringLiteral("snake_case name"),
            QStringLiteral("two  spaces"),
            QStringLiteral("two spaces"),
            QString::fromUtf8("中文测试文本"),
            QStringLiteral("'; DROP TABLE clip_entries; --"),
        };
        std::vector<ClipEntry> rows;
        for (int i = 0; i < texts.size(); ++i) {
            // t1 is the oldest, so lists run from t9 down to t1.
            rows.push_back(textEntry(QStringLiteral("t%1").arg(i + 1), Hlc{1000 + i, 0, "n"}, texts[i]));
        }
        rows.push_back(imageEntry(QStringLiteral("i1"), Hlc{999, 0, "n"}, QStringLiteral("ab.png")));
        ClipEntry gone = textEntry(QStringLiteral("d1"), Hlc{2000, 0, "n"}, QStringLiteral("Hello again"));
        gone.deleted = true;
        rows.push_back(gone);
        store(rows);
    }

    // Full-text searches have two plans, chosen by the number of matches; both must agree.
    std::string search(const QString& query, bool fts) {
        const HistorySelect select = HistorySelect::forQuery(query, fts);
        const std::string found = ids(onDatabase([select](SqliteConnection& connection) { return select.run(connection); }));
        if (select.fewMatchesSql) {
            HistorySelect walk = select;
            walk.fewMatchesSql.reset();
            EXPECT_EQ(ids(onDatabase([walk](SqliteConnection& connection) { return walk.run(connection); })), found)
                << "list-order plan: " << query.toStdString();
        }
        return found;
    }
};

// Each query through both forms. Differences: LIKE treats % and _ as wildcards and keeps
// two spaces, the phrase collapses white space and matches literally.
TEST_F(HistorySearch, FullTextAndLikeForms) {
    const std::string all = "t9,t8,t7,t6,t5,t4,t3,t2,t1,i1";
    const std::string texts = "t9,t8,t7,t6,t5,t4,t3,t2,t1";
    const struct {
        QString query;
        std::string fts;
        std::string like;
    } cases[] = {
        {QString(), all, all},
        {QStringLiteral("   "), all, all},
        {QStringLiteral("W"), "t7,t6,t2,t1", "t7,t6,t2,t1"}, // 1 character: LIKE, ASCII case folded
        {QStringLiteral("he"), "t1", "t1"},                  // 2 characters: LIKE
        {QStringLiteral("%"), texts, texts},                 // wildcard; images have no text
        {QStringLiteral("HELLO world"), "t1", "t1"},
        {QStringLiteral("a\"b"), "t2", "t2"},
        {QStringLiteral("it's"), "t3", "t3"},
        {QStringLiteral("5%f"), "", "t4"},
        {QStringLiteral("s_ake"), "", "t5"},
        {QStringLiteral("two  spaces"), "t7", "t6"},
        {QStringLiteral(" two spaces "), "t7", "t7"},
        {QString::fromUtf8("测试文"), "t8", "t8"},
        {QString::fromUtf8("测试"), "t8", "t8"},
        {QString::fromUtf8("中"), "t8", "t8"},
        {QStringLiteral("'; DROP TABLE clip_entries; --"), "t9", "t9"},
        {QStringLiteral("\") OR 1=1; --"), "", ""},
        {QStringLiteral("again"), "", ""}, // only a tombstone holds it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.query, true), c.fts) << "full text: " << c.query.toStdString();
        EXPECT_EQ(search(c.query, false), c.like) << "LIKE: " << c.query.toStdString();
    }
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), all);
}

using HistoryEdits = RepositoryFixture;

TEST_F(HistoryEdits, OpensWithFullTextSearch) {
    await(repository.byId("x"));
    EXPECT_TRUE(database.ftsAvailable());
}

// Entries stamped two hours ahead of the wall clock (a clock that ran fast, a restored file,
// a peer's entries): a new copy still sorts first, stamped just after the newest stored
// timestamp, whichever device made it.
TEST_F(HistoryEdits, ANewCopySortsFirstAfterEntriesStampedAhead) {
    const std::int64_t ahead = clock.nowMs() + 120 * 60'000;
    store({textEntry("mine", Hlc{ahead, 3, "local"}, "mine"),
           textEntry("peer", Hlc{ahead + 5, 0, "peer"}, "peer's"),
           textEntry("older", Hlc{clock.nowMs() - 1000, 0, "local"}, "older")});
    const auto copied =
        await(repository.addCaptured(ClipType::text, "hash-new", QStringLiteral("new copy"), {}, 8));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->hlc, (Hlc{ahead + 5, 1, "local"}));
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), copied->id.toStdString() + ",peer,mine,older");

    clock.advance(Millis(1));
    const auto next =
        await(repository.addCaptured(ClipType::text, "hash-next", QStringLiteral("next copy"), {}, 9));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->hlc, (Hlc{ahead + 5, 2, "local"}));
}

// Pinned entries lead, the latest pin first; unpinning returns an entry to its place.
TEST_F(HistoryEdits, PinningOrdersTheList) {
    std::vector<ClipEntry> rows;
    for (int i = 1; i <= 205; ++i) {
        rows.push_back(textEntry(QStringLiteral("e%1").arg(i), Hlc{i, 0, "n"}, QString::number(i)));
    }
    store(rows);
    auto head = [this](int count) {
        const auto list = await(repository.history(std::nullopt));
        EXPECT_EQ(list.size(), std::size_t(HistorySelect::kLimit));
        return ids({list.begin(), list.begin() + count});
    };
    EXPECT_EQ(head(3), "e205,e204,e203");

    EXPECT_EQ(await(repository.setPinned("e1", true)), 1);
    EXPECT_EQ(head(3), "e1,e205,e204");
    clock.advance(Millis(5));
    EXPECT_EQ(await(repository.setPinned("e204", true)), 1);
    EXPECT_EQ(head(4), "e204,e1,e205,e203");
    EXPECT_EQ(row("e204")->pinnedAt, clock.nowMs());

    EXPECT_EQ(await(repository.setPinned("e204", false)), 1);
    EXPECT_EQ(head(4), "e1,e205,e204,e203");
    EXPECT_EQ(row("e204")->pinnedAt, std::nullopt);
    EXPECT_EQ(await(repository.setPinned("missing", true)), 0);
}

TEST_F(HistoryEdits, SoftDeleteKeepsATombstone) {
    ClipEntry entry = textEntry("a", Hlc{10, 2, "n"}, "alpha");
    entry.pinned = true;
    entry.pinnedAt = 5;
    store({entry, textEntry("b", Hlc{11, 0, "n"}, "beta")});

    EXPECT_EQ(await(repository.softDelete("a")), 1);
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), "b");
    const auto tombstone = row("a");
    EXPECT_TRUE(tombstone->deleted);
    EXPECT_EQ(tombstone->deletedAt, clock.nowMs());
    EXPECT_EQ(tombstone->hlc, (Hlc{10, 2, "n"}));
    EXPECT_TRUE(tombstone->pinned);

    clock.advance(Millis(7));
    EXPECT_EQ(await(repository.softDelete("a")), 1); // a second delete moves the deletion time
    EXPECT_EQ(row("a")->deletedAt, clock.nowMs());
    EXPECT_EQ(await(repository.softDelete("missing")), 0);
}

// Clearing hides every unpinned entry; the same text copied again is stored anew.
TEST_F(HistoryEdits, ClearUnpinnedKeepsPinnedEntries) {
    ClipEntry kept = textEntry("kept", Hlc{1, 0, "n"}, "kept");
    kept.pinned = true;
    ClipEntry old = textEntry("old", Hlc{2, 0, "n"}, "old");
    old.deleted = true;
    store({kept, old});
    const auto copied = await(repository.addCaptured(ClipType::text, "hash-x", QStringLiteral("x"), {}, 1));
    ASSERT_TRUE(copied);

    EXPECT_EQ(await(repository.clearUnpinned()), 2); // the tombstone counts too
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), "kept");
    EXPECT_TRUE(row(copied->id)->deleted);

    const auto again = await(repository.addCaptured(ClipType::text, "hash-x", QStringLiteral("x"), {}, 1));
    ASSERT_TRUE(again);
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), "kept," + again->id.toStdString());
}

} // namespace
} // namespace brindle::test
