#pragma once

#include "data/AppDatabase.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"
#include "platform/FakeClipboardBackend.h"
#include "state/FakeWatcher.h"
#include "support/TempDir.h"
#include "sync/SyncContent.h"

namespace brindle::test {

// What one sync engine keeps in step: a history in its own database file, its image files, and
// a clipboard in memory that records the engine's writes.
struct EngineHistory {
    EngineHistory(const Clock& clock, const TempDir& dir, const QString& deviceId)
        : database(dir.file(QString::fromLatin1(AppDatabase::kFileName))), localClock(clock, deviceId),
          repository(
              database, localClock,
              [] {
                  return RetentionPolicy{1'000'000, std::nullopt};
              },
              clock),
          blobs(dir.file(QStringLiteral("blobs"))) {
        watcher.backend = &clipboard;
    }

    SyncContent content() {
        return {repository, blobs, watcher, [this](const QString& ref) { savedBlobs.append(ref); }};
    }

    AppDatabase database;
    LocalClock localClock;
    ClipRepository repository;
    BlobStore blobs;
    FakeClipboardBackend clipboard;
    FakeWatcher watcher;
    // Names handed to the engine's blob-saved callback, in order.
    QStringList savedBlobs;
};

} // namespace brindle::test
