#pragma once

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/LocalClock.h"
#include "data/AppDatabase.h"
#include "data/ClipRepository.h"

#include <QDir>

namespace brindle::test {

// The repository of `dataDir`'s database, for filling it before the program opens it, as its
// earlier runs would have. No limits while seeding: the program applies its own once it runs.
struct SeedRepository {
    SeedRepository(const QString& dataDir, const Clock& clock, const QString& deviceId)
        : database(QDir(dataDir).filePath(QString::fromLatin1(AppDatabase::kFileName))),
          localClock(clock, deviceId),
          repository(
              database, localClock,
              [] {
                  return AppSettings().copyWith(1'000'000, 0, std::nullopt, std::nullopt).retentionPolicy();
              },
              clock) {}

    AppDatabase database;
    LocalClock localClock;
    ClipRepository repository;
};

} // namespace brindle::test
