#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace brindle::test {

// One history row as a program holds it.
struct HeldEntry {
    bool deleted = false;
    bool hasText = false;
    bool image = false;
    std::optional<QString> blobRef;
};

// What a program holds in its data directory: every history row, tombstones included, and the
// files of its blob folder.
struct HeldHistory {
    std::map<QString, HeldEntry> entries;
    QStringList blobs;        // files named as blobs are
    QStringList damagedBlobs; // of those, the ones whose content has another digest
    QString unreadable;       // why the database could not be read, when it could not
};

// Reads the data directory of a program that may be running.
HeldHistory heldHistory(const QString& dataDir);

// Why `a` and `b` (named `nameA` and `nameB`) have not converged: the same entry IDs, each live
// or deleted on both, no deleted entry with a text, every live image's file on both sides and
// no other image file. Empty when they have.
QString divergence(const HeldHistory& a, const QString& nameA, const HeldHistory& b, const QString& nameB);

} // namespace brindle::test
