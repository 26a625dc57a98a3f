/*
 * Builds made-up clipboard histories from seeded random numbers. makeHistory draws its rows one
 * after another from a single generator and calls makeText for those that hold text; makeText
 * takes its words from a shared Vocabulary or from the short CJK list. insertAll then writes the
 * finished entries to the database. Each draw moves the generator on, so adding, removing or
 * reordering one changes the content that follows.
 */
#include "texts/HistoryTexts.h"

#include "core/Hashing.h"
#include "data/ClipRepository_p.h"

#include <QStringList>

namespace brindle::benchTexts {
namespace {

const char* const kCommon[] = {
    "the",
    "to",
    "and",
    "of",
    "a",
    "in",
    "is",
    "for",
    "on",
    "that",
    "with",
    "this",
    "it",
    "you",
    "be",
    "are",
    "from",
    "at",
    "as",
    "your",
    "please",
    "can",
    "will",
    "we",
    "not",
    "have",
    "or",
    "by",
    "an",
    "our",
    "report",
    "meeting",
    "notes",
    "deploy",
    "server",
    "password",
    "invoice",
    "customer",
    "project",
    "update",
    "https://example.com/path",
    "git",
    "commit",
    "merge",
    "branch",
    "function",
    "return",
    "value",
    "data",
    "file",
};
const char* const kCjk[] = {
    "会议记录", "项目进度", "请查收附件", "明天上午十点开会", "东京",         "密码已更新",
    "发票号码", "客户反馈", "版本发布",   "设计评审",         "今日のタスク", "よろしくお願いします",
    "서울",     "회의록",
};

// Common words first, then made-up words, drawn with Zipf frequencies as in real text.
class Vocabulary {
public:
    Vocabulary() {
        const char* const syllables[] = {"ka",  "lo", "mi",  "ter", "on",  "vex", "ra", "shu", "del", "pin",
                                         "gro", "na", "bel", "tis", "qua", "zor", "em", "fi",  "dar", "ul"};
        for (const char* word : kCommon) {
            _words << QString::fromUtf8(word);
        }
        for (int i = 0; _words.size() < 4000; ++i) {
            QString word;
            // Writes i in base 20, lowest digit first, one syllable per digit, and goes on until
            // the word has three letters: 23 gives "ter" and "lo", so "terlo", while 0 gives
            // "kaka".
            for (int n = i; word.size() < 3 || n > 0; n /= 20) {
                word += QLatin1String(syllables[n % 20]);
            }
            _words << word;
        }
        std::vector<double> weights;
        for (int rank = 1; rank <= _words.size(); ++rank) {
            // Rank 1 weighs 1, rank 2 a half, rank 4 a quarter; the distribution scales the
            // weights itself and returns indexes from 0, which fit _words.
            weights.push_back(1.0 / rank);
        }
        _pick = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    const QString& word(std::mt19937& random) { return _words[_pick(random)]; }
    const QString& at(int rank) const { return _words[rank]; }

private:
    QStringList _words;
    std::discrete_distribution<int> _pick;
};

// Not const, because drawing a word changes the distribution object.
Vocabulary& vocabulary() {
    static Vocabulary words;
    return words;
}

} // namespace

QString makeText(std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 99);
    const int kind = percent(random);
    // Half of the texts get 1 to 8 words, 45% get 15 to 104 and the last 5% get 150 to 499.
    const int words = kind < 50   ? 1 + int(random() % 8)
                      : kind < 95 ? 15 + int(random() % 90)
                                  : 150 + int(random() % 350);
    const bool cjk = percent(random) < 10;
    QString text;
    for (int i = 0; i < words; ++i) {
        if (cjk && random() % 3 != 0) {
            text += QString::fromUtf8(kCjk[random() % std::size(kCjk)]);
        } else {
            text += vocabulary().word(random);
            text += (random() % 12 == 0) ? QStringLiteral(".\n") : QStringLiteral(" ");
        }
    }
    // The closing number makes it unlikely that two short texts, and so their content hashes, are
    // equal.
    return text + QString::number(random() % 100000);
}

std::vector<ClipEntry> makeHistory(int rows, std::int64_t nowMs) {
    std::mt19937 random(rows);
    std::vector<ClipEntry> entries;
    entries.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ClipEntry entry;
        entry.id = QStringLiteral("row%1").arg(i, 8, 10, QLatin1Char('0'));
        // The oldest comes first: of three rows, row 0 is three minutes before nowMs and row 2 one
        // minute before.
        entry.hlc = Hlc{nowMs - (rows - i) * 60'000LL, 0, QStringLiteral("bench")};
        if (random() % 100 < 3) {
            entry.type = ClipType::image;
            // No image is made here, so the hash is taken from the ID to give each image row its
            // own.
            entry.contentHash = sha256Hex(entry.id.toUtf8());
            entry.blobRef = entry.contentHash + QStringLiteral(".png");
            entry.byteSize = 20'000;
        } else {
            entry.text = makeText(random);
            entry.contentHash = sha256Hex(entry.text->toUtf8());
            entry.byteSize = entry.text->toUtf8().size();
        }
        entry.pinned = i % 10'000 == 0;
        entry.pinnedAt = entry.pinned ? std::optional(entry.hlc.physical) : std::nullopt;
        entry.deleted = random() % 100 < 5;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void insertAll(SqliteConnection& connection, const std::vector<ClipEntry>& entries) {
    connection.transaction([&] {
        for (const ClipEntry& entry : entries) {
            clipRows::insertOrReplace(connection, entry);
        }
    });
}

// Ranks start at 0, so word(0) is "the"; the rank must stay below 4000.
const QString& word(int rank) {
    return vocabulary().at(rank);
}

} // namespace brindle::benchTexts
