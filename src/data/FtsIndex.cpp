#include "data/FtsIndex.h"

#include "core/Log.h"

#include <string>
#include <vector>

namespace brindle {
namespace {

constexpr auto kCreateTable =
    R"sql(CREATE VIRTUAL TABLE IF NOT EXISTS clip_fts USING fts5(body, entry_id UNINDEXED, tokenize="trigram case_sensitive 0"))sql";
// The short-search index answers one- and two-character searches, which have no trigram; it
// only needs to know which rows hold a token, not where.
constexpr auto kCreateShortTable =
    R"sql(CREATE VIRTUAL TABLE IF NOT EXISTS clip_short USING fts5(body, tokenize="brindle_pairs", detail=none))sql";

// The trigram tokenizer stops reading a text at its first NUL, so a text that holds one is
// indexed with each NUL as a space, as searches read it. Core SQL cannot replace a NUL
// directly; JSON quoting writes it as the escape backslash-u0000, which becomes a space once
// escaped backslashes are set aside (so that a typed backslash-u0000 stays as it is).
std::string indexedBody(const char* row) {
    const std::string text = std::string(row) + ".body_text";
    return "CASE WHEN instr(" + text +
           ", char(0)) > 0 THEN json_extract(replace(replace(replace(json_quote(" + text +
           R"sql(), '\\', char(1)), '\u0000', ' '), char(1), '\\'), '$') ELSE coalesce()sql" + text +
           ", '') END";
}

struct Trigger {
    std::string name;
    std::string sql;
};

// The full-text rows of both indexes share the rowids of their entries, so a trigger or a
// search reaches them by rowid instead of scanning the index's unindexed entry_id column.
const std::vector<Trigger>& triggers() {
    static const std::string insertNew =
        "  INSERT INTO clip_fts(rowid, entry_id, body) VALUES (new.rowid, new.id, " + indexedBody("new") +
        ");\n  INSERT INTO clip_short(rowid, body) VALUES (new.rowid, coalesce(new.body_text, ''));\n";
    static const std::string deleteOld = "  DELETE FROM clip_fts WHERE rowid = old.rowid;\n"
                                         "  DELETE FROM clip_short WHERE rowid = old.rowid;\n";
    static const std::vector<Trigger> list = {
        {"clip_fts_insert",
         "CREATE TRIGGER clip_fts_insert AFTER INSERT ON clip_entries BEGIN\n" + insertNew + "END"},
        {"clip_fts_delete",
         "CREATE TRIGGER clip_fts_delete AFTER DELETE ON clip_entries BEGIN\n" + deleteOld + "END"},
        {"clip_fts_update",
         "CREATE TRIGGER clip_fts_update AFTER UPDATE OF body_text ON clip_entries BEGIN\n" + deleteOld +
             insertNew + "END"},
    };
    return list;
}

// Rows that a trigger indexed while the rebuild ran are skipped.
const std::vector<std::string>& fillRange() {
    static const std::vector<std::string> sql = {
        "INSERT INTO clip_fts(rowid, entry_id, body) SELECT rowid, id, " + indexedBody("e") +
            " FROM clip_entries AS e WHERE rowid BETWEEN ? AND ? "
            "AND NOT EXISTS (SELECT 1 FROM clip_fts WHERE clip_fts.rowid = e.rowid)",
        "INSERT INTO clip_short(rowid, body) SELECT rowid, coalesce(body_text, '') "
        "FROM clip_entries AS e WHERE rowid BETWEEN ? AND ? "
        "AND NOT EXISTS (SELECT 1 FROM clip_short WHERE clip_short.rowid = e.rowid)",
    };
    return sql;
}

bool triggersCurrent(SqliteConnection& connection) {
    for (const Trigger& trigger : triggers()) {
        Statement stored =
            connection.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
        stored.bind(1, QString::fromStdString(trigger.name));
        if (!stored.step() || stored.bytes(0).toStdString() != trigger.sql) {
            return false;
        }
    }
    return true;
}

void probe(SqliteConnection& connection) {
    connection.prepare("SELECT count(*) FROM clip_fts WHERE clip_fts MATCH '\"abc\"'").run();
}

void probeShort(SqliteConnection& connection) {
    connection.prepare("SELECT count(*) FROM clip_short WHERE clip_short MATCH '\"ab\"'").run();
}

bool tableExists(SqliteConnection& connection, const char* name) {
    Statement table =
        connection.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.bind(1, QString::fromLatin1(name));
    return table.step() && table.integer(0) > 0;
}

// Whether any part of the index is left: its table or a trigger.
bool indexLeft(SqliteConnection& connection) {
    Statement left = connection.prepare(
        "SELECT count(*) FROM sqlite_master WHERE name IN "
        "('clip_fts', 'clip_short', 'clip_fts_insert', 'clip_fts_delete', 'clip_fts_update')");
    return left.step() && left.integer(0) > 0;
}

void dropTriggers(SqliteConnection& connection) {
    for (const Trigger& trigger : triggers()) {
        connection.exec(("DROP TRIGGER IF EXISTS " + trigger.name).c_str());
    }
}

} // namespace

void FtsIndex::open(SqliteConnection& connection) {
    _discarding = tableExists(connection, "clip_fts_discarded"); // left by an earlier run
    bool current = triggersCurrent(connection);
    if (current) {
        try {
            probe(connection);
            probeShort(connection);
        } catch (const DatabaseError& e) {
            if (e.indexDamaged()) {
                repair(connection, e.message());
                return;
            }
            current = false;
        }
    }
    if (current) {
        // Trusted until the check below finds a page it cannot read.
        setAvailable(true);
        _checkedUpTo.clear();
        _phase = Phase::checking;
    } else {
        rebuild(connection);
    }
    step(connection);
}

void FtsIndex::openReadOnly(SqliteConnection& connection) {
    _phase = Phase::idle;
    // A file of an earlier build may hold the full-text index without the short-search one.
    for (const auto& [check, available] :
         {std::pair(&probe, &_available), std::pair(&probeShort, &_shortAvailable)}) {
        try {
            check(connection);
            *available = true;
        } catch (const DatabaseError&) {
            *available = false;
        }
    }
}

bool FtsIndex::repair(SqliteConnection& connection, const QString& reason) {
    if (!indexLeft(connection)) {
        return false;
    }
    if (_rebuilt) {
        giveUp(connection,
               QStringLiteral("search index damaged again, search scans the history until the next start: "),
               reason);
        return true;
    }
    logLine(QStringLiteral("search index damaged, rebuilding it: ") + reason);
    _rebuilt = true;
    // First of all, writes must stop touching the damaged index.
    dropTriggers(connection);
    rebuild(connection);
    return true;
}

void FtsIndex::rebuild(SqliteConnection& connection) {
    setAvailable(false);
    bool setAside = false;
    try {
        connection.transaction([&] {
            dropTriggers(connection);
            if (tableExists(connection, "clip_fts")) {
                // Dropping a large index frees every page of it at once, holding back all other
                // statements meanwhile: it is set aside and emptied in steps instead, unless an
                // index set aside before is still there.
                setAside = !tableExists(connection, "clip_fts_discarded");
                connection.exec(setAside ? "ALTER TABLE clip_fts RENAME TO clip_fts_discarded"
                                         : "DROP TABLE clip_fts");
            }
            // The short-search index is a fraction of the full-text one's size: it goes at once.
            connection.exec("DROP TABLE IF EXISTS clip_short");
            connection.exec(kCreateTable);
            connection.exec(kCreateShortTable);
            for (const Trigger& trigger : triggers()) {
                connection.exec(trigger.sql.c_str());
            }
            Statement last = connection.prepare("SELECT coalesce(max(rowid), 0) FROM clip_entries");
            last.step();
            _fillTo = last.integer(0);
        });
    } catch (const DatabaseError& e) {
        giveUp(connection, QStringLiteral("FTS5 unavailable, search falls back to LIKE: "), e.message());
        return;
    }
    _discarding = _discarding || setAside;
    _fillFrom = 0;
    _phase = Phase::filling;
}

void FtsIndex::step(SqliteConnection& connection) {
    if (_phase == Phase::idle && _discarding) {
        discardStep(connection);
        return;
    }
    try {
        if (_phase == Phase::checking) {
            checkStep(connection);
        } else if (_phase == Phase::filling) {
            fillStep(connection);
        }
    } catch (const DatabaseError& e) {
        if (e.indexDamaged()) {
            repair(connection, e.message());
        } else {
            giveUp(connection, QStringLiteral("search index unavailable, search scans the history: "),
                   e.message());
        }
    }
}

void FtsIndex::checkStep(SqliteConnection& connection) {
    // Counting every term's rows and positions reads each page of the index once.
    connection.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.clip_fts_vocab USING fts5vocab(main, clip_fts, 'row')");
    Statement terms = connection.prepare(
        "SELECT term, doc, cnt FROM temp.clip_fts_vocab WHERE term > ? ORDER BY term LIMIT ?");
    terms.bind(1, _checkedUpTo).bind(2, std::int64_t(kCheckStepTerms));
    int read = 0;
    QByteArray last = _checkedUpTo;
    while (terms.step()) {
        last = terms.bytes(0);
        ++read;
    }
    // Terms are compared as bytes, as SQLite orders them; one that does not move forward ends
    // the check rather than reading the same terms again.
    if (read < kCheckStepTerms || last <= _checkedUpTo) {
        _phase = Phase::idle;
    }
    _checkedUpTo = last;
}

void FtsIndex::fillStep(SqliteConnection& connection) {
    // Sizes come from the row headers, so choosing the rows of a step reads no text.
    Statement sizes =
        connection.prepare("SELECT rowid, CASE WHEN body_text IS NULL THEN 0 ELSE byte_size END "
                           "FROM clip_entries WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
    sizes.bind(1, _fillFrom).bind(2, _fillTo);
    std::int64_t last = -1;
    std::int64_t bytes = 0;
    int rows = 0;
    bool more = true;
    while (more && bytes < kFillStepBytes && rows < kFillStepRows) {
        more = sizes.step();
        if (more) {
            last = sizes.integer(0);
            bytes += sizes.integer(1);
            ++rows;
        }
    }
    if (last >= 0) {
        for (const std::string& sql : fillRange()) {
            connection.prepare(sql.c_str()).bind(1, _fillFrom).bind(2, last).run();
        }
        _fillFrom = last + 1;
    }
    if (!more) {
        _phase = Phase::idle;
        setAvailable(true);
        if (_rebuilt) {
            logLine(QStringLiteral("search index rebuilt"));
        }
    }
}

void FtsIndex::discardStep(SqliteConnection& connection) {
    try {
        // The big tables of the replaced index first, a slice per step; the rest then drops fast.
        // The first rows of its data (its structure) stay: dropping the index reads them.
        for (const char* table : {"clip_fts_discarded_data", "clip_fts_discarded_content"}) {
            const std::string sql = std::string("DELETE FROM ") + table +
                                    " WHERE rowid IN (SELECT rowid FROM " + table +
                                    " WHERE rowid > 10 LIMIT ?)";
            connection.prepare(sql.c_str()).bind(1, std::int64_t(kDiscardStepRows)).run();
            if (connection.changes() > 0) {
                return;
            }
        }
        connection.exec("DROP TABLE clip_fts_discarded");
    } catch (const DatabaseError& e) {
        // Only space is lost; the next start tries again.
        logLine(QStringLiteral("replaced search index not removed: ") + e.message());
    }
    _discarding = false;
}

void FtsIndex::setAvailable(bool available) {
    _available = available;
    _shortAvailable = available;
}

void FtsIndex::giveUp(SqliteConnection& connection, const QString& prefix, const QString& error) {
    logLine(prefix + error);
    setAvailable(false);
    _phase = Phase::idle;
    try {
        dropTriggers(connection);
    } catch (const DatabaseError& e) {
        logLine(QStringLiteral("search index triggers stay: ") + e.message());
    }
}

} // namespace brindle
