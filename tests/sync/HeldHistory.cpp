/*
 * Takes a snapshot of one data directory, from its SQLite rows and its blob folder, and words the
 * differences between two snapshots as one line of text. A database that is absent or fails to
 * read leaves its reason in `unreadable`, and divergence returns that reason instead of comparing
 * half-read data. Otherwise it compares twice, once from each side, into one shared list of
 * problems.
 */
#include "HeldHistory.h"

#include "core/Hashing.h"
#include "data/BlobStore.h"
#include "data/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace brindle::test {
namespace {

// The first few problems are enough to see what went wrong.
constexpr int kShown = 8;

// Problems past the limit are dropped silently, so a list of eight may stand for more.
void note(QStringList& problems, const QString& problem) {
    if (problems.size() < kShown) {
        problems << problem;
    }
}

QString stateOf(const HeldEntry& entry) {
    return entry.deleted ? QStringLiteral("deleted") : QStringLiteral("live");
}

// What one side lacks or holds wrongly, seen against the other.
void compareSide(const HeldHistory& side, const QString& name, const HeldHistory& other,
                 const QString& otherName, QStringList& problems) {
    // Filled by the loop over the rows, and must be complete before the loop over the files looks
    // names up in it.
    QSet<QString> liveImages;
    for (const auto& [id, entry] : side.entries) {
        const auto there = other.entries.find(id);
        if (there == other.entries.end()) {
            note(problems, QStringLiteral("%1 lacks %2 (%3 on %4)").arg(otherName, id, stateOf(entry), name));
        } else if (there->second.deleted != entry.deleted) {
            // Both passes see this, so one such entry takes two of the eight places.
            note(problems, QStringLiteral("%1 is %2 on %3 and %4 on %5")
                               .arg(id, stateOf(entry), name, stateOf(there->second), otherName));
        }
        if (entry.deleted && entry.hasText) {
            note(problems, QStringLiteral("deleted %1 keeps its text on %2").arg(id, name));
        }
        if (!entry.deleted && entry.image && entry.blobRef) {
            liveImages << *entry.blobRef;
            if (!side.blobs.contains(*entry.blobRef)) {
                note(problems, QStringLiteral("%1 lacks the image of %2").arg(name, id));
            }
        }
    }
    // A deleted entry's ref never enters `liveImages`, so a file its deletion left behind is noted
    // here unless a live image shares it.
    for (const QString& blob : side.blobs) {
        if (!liveImages.contains(blob)) {
            note(problems, QStringLiteral("%1 keeps %2, the image of no live entry").arg(name, blob));
        }
    }
}

} // namespace

HeldHistory heldHistory(const QString& dataDir) {
    HeldHistory held;
    const QString database = QDir(dataDir).filePath(QStringLiteral("brindle.db"));
    if (!QFile::exists(database)) {
        held.unreadable = QStringLiteral("no database yet");
        return held;
    }
    try {
        SqliteConnection db(database, SqliteConnection::Mode::readOnly);
        Statement rows =
            db.prepare("SELECT id, deleted, body_text IS NOT NULL, type, blob_ref FROM clip_entries");
        while (rows.step()) {
            // Columns count from 0 in the order of the SELECT; column 2 is only the result of the
            // NULL test, so no text is loaded.
            held.entries[rows.text(0)] =
                HeldEntry{rows.integer(1) != 0, rows.integer(2) != 0, rows.text(3) == QLatin1String("image"),
                          rows.optionalText(4)};
        }
    } catch (const std::exception& e) {
        // Rows read before the failure stay in `entries`, so look at `unreadable` first.
        held.unreadable = QString::fromUtf8(e.what()); // busy, say: read again later
        return held;
    }
    // The files are listed after the rows were read, so a program that saves or deletes in between
    // can show a passing difference.
    const QDir blobs(QDir(dataDir).filePath(QStringLiteral("blobs")));
    for (const QString& name : blobs.entryList(QDir::Files)) {
        if (!BlobStore::isValidRef(name)) {
            continue; // a temporary file of a save that was cut short
        }
        held.blobs << name;
        QFile file(blobs.filePath(name));
        // A blob's name is its content's SHA-256 in hex plus ".png"; a file that cannot be opened
        // counts as damaged too.
        if (!file.open(QIODevice::ReadOnly) || sha256Hex(file.readAll()) + QStringLiteral(".png") != name) {
            held.damagedBlobs << name;
        }
    }
    return held;
}

QString divergence(const HeldHistory& a, const QString& nameA, const HeldHistory& b, const QString& nameB) {
    QStringList problems;
    // When neither side can be read, only `a` is named.
    for (const auto& [held, name] : {std::pair(&a, &nameA), std::pair(&b, &nameB)}) {
        if (!held->unreadable.isEmpty()) {
            return QStringLiteral("the history of %1 cannot be read: %2").arg(*name, held->unreadable);
        }
    }
    compareSide(a, nameA, b, nameB, problems);
    compareSide(b, nameB, a, nameA, problems);
    return problems.join(QStringLiteral("; "));
}

} // namespace brindle::test
