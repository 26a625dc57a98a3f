#pragma once

#include "data/Sqlite.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

namespace brindle {

// The full-text index clip_fts, the short-search index clip_short beside it, and the triggers
// that keep both current. Captures must never depend on them: an index that is missing, of an
// older form or damaged is dropped and built again from clip_entries in short steps between
// other statements, and search scans the table meanwhile. Lives on the database thread.
class FtsIndex {
public:
    // Budgets of one step: a capture waits for at most one.
    static constexpr std::int64_t kFillStepBytes = 64 * 1024;
    static constexpr int kFillStepRows = 200;
    static constexpr int kCheckStepTerms = 100;
    static constexpr int kDiscardStepRows = 100;

    // `available` and `shortAvailable` are the flags that history search reads from the event
    // loop, for the full-text and the short-search index.
    FtsIndex(std::atomic<bool>& available, std::atomic<bool>& shortAvailable)
        : _available(available), _shortAvailable(shortAvailable) {}

    // After the file was opened for writing: reads the whole index through in steps when it is
    // as this build makes it, else rebuilds it. Runs the first step at once, so small
    // histories are ready when the open returns.
    void open(SqliteConnection& connection);
    // After the file was opened read-only: search uses the index when it answers.
    void openReadOnly(SqliteConnection& connection);

    // A statement found the index damaged: drops it (so that writes no longer touch it) and
    // starts its rebuild. False when there was nothing left to drop.
    bool repair(SqliteConnection& connection, const QString& reason);

    // Whether a check, a rebuild or the removal of a replaced index still has steps to run.
    bool busy() const { return _phase != Phase::idle || _discarding; }
    // Runs the next step.
    void step(SqliteConnection& connection);

private:
    enum class Phase { idle, checking, filling };

    bool isCurrent(SqliteConnection& connection);
    void rebuild(SqliteConnection& connection);
    void drop(SqliteConnection& connection);
    void checkStep(SqliteConnection& connection);
    void fillStep(SqliteConnection& connection);
    void discardStep(SqliteConnection& connection);
    void giveUp(SqliteConnection& connection, const QString& prefix, const QString& error);
    void setAvailable(bool available);

    std::atomic<bool>& _available;
    std::atomic<bool>& _shortAvailable;
    Phase _phase = Phase::idle;
    bool _discarding = false;   // a replaced index (clip_fts_discarded) is still being removed
    bool _rebuilt = false;      // one rebuild per run: a second damage leaves search scanning
    QByteArray _checkedUpTo;    // last term read by the check
    std::int64_t _fillFrom = 0; // next rowid to index
    std::int64_t _fillTo = 0;   // the last rowid that existed when the rebuild started
};

} // namespace brindle
