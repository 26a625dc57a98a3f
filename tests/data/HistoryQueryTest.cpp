#include "RepositoryFixture.h"
#include "data/HistorySelect.h"
#include "data/TextMatch.h"

#include <functional>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace brindle::test {
namespace {

std::string shown(const std::optional<QString>& expression) {
    return expression ? expression->toStdString() : "(none)";
}

// Texts shorter than three code points have no trigram; everything else becomes one phrase of
// the text as typed, only trimmed.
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
        {QStringLiteral("  a \t b\n\nc  "), "\"a \t b\n\nc\""},
        {QStringLiteral("two  spaces"), "\"two  spaces\""},
        {QString::fromUtf8("a\0bc", 4), "\"a bc\""}, // the index reads a NUL as a space
        {QStringLiteral("a\"b"), "\"a\"\"b\""},
        {QStringLiteral("it's"), "\"it's\""},
        {QString::fromUtf8("中文字"), "\"中文字\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(ftsMatchQuery(c.text)), c.expected) << c.text.toStdString();
    }
}

// A search longer than twelve code points first asks the index for the trigrams that lie side
// by side in the text, the last one where it ends, within the text's length of each other.
TEST(FtsCandidatesQuery, CoversTheTextWithTrigramsSideBySide) {
    const struct {
        QString text;
        std::string expected;
    } cases[] = {
        {QStringLiteral("twelve chars"), "(none)"},
        {QStringLiteral(" abcdefghijkl "), "(none)"},
        {QStringLiteral("abcdefghijklm"), "NEAR(\"abc\" \"def\" \"ghi\" \"jkl\" \"klm\", 13)"},
        {QStringLiteral("abcdefghijklmno"), "NEAR(\"abc\" \"def\" \"ghi\" \"jkl\" \"mno\", 15)"},
        {QStringLiteral("a\"bcdefghijklm"), "NEAR(\"a\"\"b\" \"cde\" \"fgh\" \"ijk\" \"klm\", 14)"},
        {QString::fromUtf8("ab\0cdefghijkl", 13), "NEAR(\"ab \" \"cde\" \"fgh\" \"ijk\" \"jkl\", 13)"},
        {QString::fromUcs4(U"\U0001D11E\U0001D11E\U0001D11Eabcdefghij"),
         "NEAR(\"\U0001D11E\U0001D11E\U0001D11E\" \"abc\" \"def\" \"ghi\" \"hij\", 13)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(ftsCandidatesQuery(c.text)), c.expected) << c.text.toStdString();
    }
}

// The search text reaches SQLite only as a parameter; each length goes to its own index, and
// every text is scanned where the index is missing.
TEST(HistorySelect, BindsTheSearchTextAndPicksTheForm) {
    using Form = HistorySelect::Form;
    const QString hostile = QStringLiteral("x'); DROP TABLE clip_entries; --");
    const struct {
        std::optional<QString> query;
        bool indexes;
        Form form;
        std::optional<QString> argument;
    } cases[] = {
        {hostile, true, Form::fullText, QStringLiteral("\"x'); DROP TABLE clip_entries; --\"")},
        {hostile, false, Form::scan, hostile},
        {QStringLiteral(" ab "), true, Form::shortText, QStringLiteral("\"ab\"")},
        {QStringLiteral("a\""), true, Form::shortText, QStringLiteral("\"a\"\"\"")},
        {QString::fromUtf8("a\0", 2), true, Form::shortText, QStringLiteral("\"a \"")},
        {QStringLiteral("x"), true, Form::shortText, QStringLiteral("\"x\"")},
        {QStringLiteral(" ab "), false, Form::scan, QStringLiteral("ab")},
        {QStringLiteral("   "), true, Form::newest, std::nullopt},
        {std::nullopt, true, Form::newest, std::nullopt},
        {QString::fromUtf8("a\0bc", 4), true, Form::fullText, QStringLiteral("\"a bc\"")},
    };
    for (const auto& c : cases) {
        const HistorySelect select = HistorySelect::forQuery(c.query, c.indexes, c.indexes);
        EXPECT_EQ(select.form, c.form) << c.query.value_or("(none)").toStdString();
        EXPECT_EQ(select.argument, c.argument) << c.query.value_or("(none)").toStdString();
    }
    EXPECT_EQ(HistorySelect::forQuery(QStringLiteral("ab"), true, false).form, Form::scan);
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
            QString::fromUtf8("ÄBC Öl"),
            QString::fromUtf8("nul\0after", 9),
        };
        std::vector<ClipEntry> rows;
        for (int i = 0; i < texts.size(); ++i) {
            // t1 is the oldest, so lists run from t11 down to t1.
            rows.push_back(textEntry(QStringLiteral("t%1").arg(i + 1), Hlc{1000 + i, 0, "n"}, texts[i]));
        }
        rows.push_back(imageEntry(QStringLiteral("i1"), Hlc{999, 0, "n"}, QStringLiteral("ab.png")));
        ClipEntry gone = textEntry(QStringLiteral("d1"), Hlc{2000, 0, "n"}, QStringLiteral("Hello again"));
        gone.deleted = true;
        rows.push_back(gone);
        store(rows);
    }

    // Searches through an index have two plans, chosen by the number of matches: sorting every
    // match, or walking the list order against the newest matches (reading on, or asking about
    // rows one by one); all must agree.
    std::string search(const QString& query, bool indexes) {
        const HistorySelect select = HistorySelect::forQuery(query, indexes, indexes);
        const std::string found =
            ids(onDatabase([select](SqliteConnection& connection) { return select.run(connection); }));
        if (select.form == HistorySelect::Form::fullText || select.form == HistorySelect::Form::shortText) {
            for (const auto& [nearRowids, singleChecks] :
                 {std::pair{HistorySelect::kNearRowids, HistorySelect::kSingleChecks}, std::pair{1, 0},
                  std::pair{1, 100}}) {
                HistorySelect walk = select;
                walk.fewMatches = 1;
                walk.nearRowids = nearRowids;
                walk.singleChecks = singleChecks;
                EXPECT_EQ(
                    ids(onDatabase([walk](SqliteConnection& connection) { return walk.run(connection); })),
                    found)
                    << "list-order plan, " << nearRowids << " rowids near, " << singleChecks
                    << " single checks: " << query.toStdString();
            }
        }
        return found;
    }
};

// Each query through the indexes (the full-text one, or the short-search one for one or two
// characters) and through the scan that every text uses without them. All match the text
// literally, as typed, folding case the same way; a NUL reads as a space in all, so text after
// it is found.
TEST_F(HistorySearch, FullTextAndScanFormsAgree) {
    const std::string all = "t11,t10,t9,t8,t7,t6,t5,t4,t3,t2,t1,i1";
    const struct {
        QString query;
        std::string fts;
        std::string scan;
    } cases[] = {
        {QString(), all, all},
        {QStringLiteral("   "), all, all},
        {QStringLiteral("W"), "t7,t6,t2,t1", "t7,t6,t2,t1"}, // 1 character: the short-search index
        {QStringLiteral("he"), "t1", "t1"},                  // 2 characters: the short-search index
        {QStringLiteral("o"), "t9,t7,t6,t4,t2,t1", "t9,t7,t6,t4,t2,t1"},
        {QString::fromUtf8("l\0", 2), "t11", "t11"},
        {QString::fromUtf8("\0", 1), "t11,t10,t9,t7,t6,t5,t4,t3,t2,t1", "t11,t10,t9,t7,t6,t5,t4,t3,t2,t1"},
        {QStringLiteral("\""), "t2", "t2"},
        {QString::fromUtf8("Öl"), "t10", "t10"},
        {QStringLiteral("%"), "t4", "t4"}, // no wildcards
        {QStringLiteral("_"), "t9,t5", "t9,t5"},
        {QStringLiteral("5%f"), "", ""},
        {QStringLiteral("s_ake"), "", ""},
        {QStringLiteral("HELLO world"), "t1", "t1"},
        {QStringLiteral("a\"b"), "t2", "t2"},
        {QStringLiteral("it's"), "t3", "t3"},
        {QStringLiteral("two  spaces"), "t6", "t6"},
        {QStringLiteral(" two spaces "), "t7", "t7"},
        {QString::fromUtf8("äb"), "t10", "t10"}, // case folded beyond ASCII
        {QString::fromUtf8("ÄB"), "t10", "t10"},
        {QString::fromUtf8("öL"), "t10", "t10"},
        {QString::fromUtf8("äbc ö"), "t10", "t10"},
        {QStringLiteral("after"), "t11", "t11"},
        {QStringLiteral("af"), "t11", "t11"},
        {QString::fromUtf8("l\0a", 3), "t11", "t11"},
        {QStringLiteral("l a"), "t11", "t11"},
        {QString::fromUtf8("测试文"), "t8", "t8"},
        {QString::fromUtf8("测试"), "t8", "t8"},
        {QString::fromUtf8("中"), "t8", "t8"},
        {QStringLiteral("'; DROP TABLE clip_entries; --"), "t9", "t9"},
        {QStringLiteral("\") OR 1=1; --"), "", ""},
        {QStringLiteral("DROP TABLE clip"), "t9", "t9"},
        {QStringLiteral("DRO TABLE cli"), "", ""}, // every third trigram is in t9, the text is not
        {QStringLiteral("again"), "", ""},         // only a tombstone holds it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.query, true), c.fts) << "full text: " << c.query.toStdString();
        EXPECT_EQ(search(c.query, false), c.scan) << "scan: " << c.query.toStdString();
    }
    EXPECT_EQ(ids(await(repository.history(std::nullopt))), all);
}

// Thousands of rows, some pinned, some tombstones, stamped by `stampOf` (their list order)
// while their rowids follow the row numbers: for searches that match few rows, most rows or
// none, every index plan and the scan list the same rows in the same order.
class LargeHistory : public RepositoryFixture {
protected:
    void expectEveryPathAgrees(const std::function<std::int64_t(int)>& stampOf);
};

void LargeHistory::expectEveryPathAgrees(const std::function<std::int64_t(int)>& stampOf) {
    constexpr int kRows = 6000;
    std::vector<ClipEntry> rows;
    const char* const words[] = {"alpha", "beta", "gamma", "the", "on", "Straße", "東京", "x"};
    for (int i = 0; i < kRows; ++i) {
        QString text = QStringLiteral("row%1 ").arg(i);
        for (int w = 0; w < 3; ++w) {
            text += QString::fromUtf8(words[(i * (w + 3) + w) % std::size(words)]) + u' ';
        }
        ClipEntry entry = textEntry(QStringLiteral("r%1").arg(i), Hlc{stampOf(i), 0, "n"}, text);
        entry.pinned = i % 997 == 0;
        entry.pinnedAt = entry.pinned ? std::optional<std::int64_t>(i) : std::nullopt;
        entry.deleted = i % 13 == 0;
        rows.push_back(entry);
    }
    store(rows);
    const QString queries[] = {QStringLiteral("e"),  QStringLiteral("TH"),      QStringLiteral("the"),
                               QStringLiteral("ss"), QString::fromUtf8("東京"), QStringLiteral("row59"),
                               QStringLiteral("qz"), QStringLiteral("x"),       QStringLiteral("beta gamma")};
    for (const QString& query : queries) {
        const HistorySelect scan = HistorySelect::forQuery(query, false, false);
        const std::vector<ClipEntry> listed = onDatabase([scan](SqliteConnection& c) { return scan.run(c); });
        if (query == QStringLiteral("e")) {
            ASSERT_EQ(listed.size(), std::size_t(HistorySelect::kLimit)) << "most rows match";
        }
        const std::string scanned = ids(listed);
        HistorySelect indexed = HistorySelect::forQuery(query, true, true);
        ASSERT_NE(indexed.form, HistorySelect::Form::scan);
        // Every plan: all matches sorted, the newest rows' first (a share of them, or all) or at
        // once, or the walk reading the matches on as it goes, asking about far rows one by one,
        // or both.
        const struct {
            int fewMatches;
            int nearRowids;
            int singleChecks;
            int newestShare;
        } plans[] = {
            {HistorySelect::kFewMatches, HistorySelect::kNearRowids, HistorySelect::kSingleChecks,
             HistorySelect::kNewestShare},
            {HistorySelect::kFewMatches, HistorySelect::kNearRowids, HistorySelect::kSingleChecks, 1},
            {HistorySelect::kFewMatches, HistorySelect::kNearRowids, HistorySelect::kSingleChecks, 50},
            {kRows + 1, 1, 0, HistorySelect::kNewestShare},
            {kRows + 1, 1, 0, 1},
            {1, HistorySelect::kNearRowids, HistorySelect::kSingleChecks, HistorySelect::kNewestShare},
            {1, 1, 0, HistorySelect::kNewestShare},
            {1, 1, kRows, HistorySelect::kNewestShare},
            {1, kRows, 0, HistorySelect::kNewestShare},
        };
        for (const auto& plan : plans) {
            indexed.fewMatches = plan.fewMatches;
            indexed.nearRowids = plan.nearRowids;
            indexed.singleChecks = plan.singleChecks;
            indexed.newestShare = plan.newestShare;
            EXPECT_EQ(ids(onDatabase([indexed](SqliteConnection& c) { return indexed.run(c); })), scanned)
                << query.toStdString() << " below " << plan.fewMatches << " matches, " << plan.nearRowids
                << " rowids near, " << plan.singleChecks << " single checks, newest 1/" << plan.newestShare
                << " first";
        }
    }
}

// Stamps a permutation of the row numbers, so rowid order and list order differ throughout.
TEST_F(LargeHistory, EverySearchPathAgreesOnAShuffledHistory) {
    expectEveryPathAgrees([](int i) { return (std::int64_t(i) * 7919) % 6000; });
}

// Stamps in rowid order but for every seventh row, merged in later with an older stamp, as a
// history that sync adds to looks.
TEST_F(LargeHistory, EverySearchPathAgreesOnAMostlyOrderedHistory) {
    expectEveryPathAgrees([](int i) { return i % 7 == 0 ? std::int64_t(i) * 31 % 6000 - 6000 : i; });
}

// UTF-8 by hand, here and below: Qt's converters drop a leading U+FEFF as a byte order mark.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
        return;
    }
    const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out += char(lead[length] | (c >> (6 * (length - 1))));
    for (int i = length - 2; i >= 0; --i) {
        out += char(0x80 | ((c >> (6 * i)) & 0x3F));
    }
}

char32_t firstCharacter(const char* utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    if (p[0] < 0x80) {
        return p[0];
    }
    const int length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    char32_t c = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        c = (c << 6) | (p[i] & 0x3F);
    }
    return c;
}

// The trigram tokenizer's reading of `text`, in order: for each token, its byte offset and its
// first character, which is the character at that offset as the index holds it.
std::vector<std::pair<int, char32_t>> readByTrigramTokenizer(SqliteConnection& connection,
                                                             const QByteArray& text) {
    fts5_api* api = nullptr;
    sqlite3_stmt* select = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection.handle(), "SELECT fts5(?1)", -1, &select, nullptr), SQLITE_OK);
    sqlite3_bind_pointer(select, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(select);
    sqlite3_finalize(select);
    void* context = nullptr;
    fts5_tokenizer methods{};
    EXPECT_TRUE(api && api->xFindTokenizer(api, "trigram", &context, &methods) == SQLITE_OK);
    const char* options[] = {"case_sensitive", "0"};
    Fts5Tokenizer* tokenizer = nullptr;
    EXPECT_EQ(methods.xCreate(context, options, 2, &tokenizer), SQLITE_OK);
    std::vector<std::pair<int, char32_t>> read;
    const auto onToken = [](void* out, int, const char* token, int, int start, int) {
        static_cast<std::vector<std::pair<int, char32_t>>*>(out)->emplace_back(start, firstCharacter(token));
        return SQLITE_OK;
    };
    methods.xTokenize(tokenizer, &read, FTS5_TOKENIZE_DOCUMENT, text.constData(), int(text.size()), onToken);
    methods.xDelete(tokenizer);
    return read;
}

// The scan folds each character exactly as the trigram index does, for every code point.
TEST(TextMatch, FoldsEveryCharacterAsTheIndexDoes) {
    SqliteConnection connection(QStringLiteral(":memory:"));
    QByteArray text;
    std::vector<std::pair<int, char32_t>> characters; // byte offset, character
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            characters.emplace_back(int(text.size()), c);
            appendUtf8(text, c);
        }
    }
    text += "xx"; // so that the last character starts a token too
    const auto read = readByTrigramTokenizer(connection, text);
    ASSERT_EQ(read.size(), characters.size());
    int differing = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto [offset, c] = characters[i];
        ASSERT_EQ(read[i].first, offset);
        if (read[i].second != textMatch::fold(c) && ++differing <= 10) {
            ADD_FAILURE() << "U+" << std::hex << unsigned(c) << " reads as U+" << unsigned(read[i].second)
                          << " in the index, folds to U+" << unsigned(textMatch::fold(c));
        }
    }
    EXPECT_EQ(differing, 0);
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
