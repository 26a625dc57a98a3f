#pragma once

#include "data/AppDatabase.h"
#include "data/ClipRepository.h"
#include "data/ClipRepository_p.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace brindle::test {

inline ClipEntry textEntry(const QString& id, Hlc hlc, const QString& text) {
    ClipEntry entry;
    entry.id = id;
    entry.hlc = std::move(hlc);
    entry.type = ClipType::text;
    entry.contentHash = QStringLiteral("hash-") + text;
    entry.text = text;
    entry.byteSize = text.toUtf8().size();
    return entry;
}

inline ClipEntry imageEntry(const QString& id, Hlc hlc, const QString& blobRef) {
    ClipEntry entry;
    entry.id = id;
    entry.hlc = std::move(hlc);
    entry.type = ClipType::image;
    entry.contentHash = blobRef.left(blobRef.indexOf(u'.'));
    entry.blobRef = blobRef;
    entry.byteSize = 1234;
    return entry;
}

// The result of a database job as a task, for await().
template <typename F>
QCoro::Task<std::invoke_result_t<F&, SqliteConnection&>> databaseTask(AppDatabase& database, F work) {
    co_return co_await database.run(std::move(work));
}

// A repository over a fresh database file, with virtual time and no trimming limit.
class RepositoryFixture : public ::testing::Test {
protected:
    TempDir dir;
    VirtualClock clock;
    AppDatabase database{dir.file(QString::fromLatin1(AppDatabase::kFileName))};
    LocalClock localClock{clock, QStringLiteral("local")};
    RetentionPolicy retention{1'000'000, std::nullopt};
    ClipRepository repository{database, localClock, [this] { return retention; }, clock};

    // Runs `work` on the database thread and returns its result.
    template <typename F> auto onDatabase(F work) { return await(databaseTask(database, std::move(work))); }

    // Writes rows directly, in one transaction, without announcing a change.
    void store(std::vector<ClipEntry> entries) {
        onDatabase([entries](SqliteConnection& connection) {
            connection.transaction([&] {
                for (const ClipEntry& entry : entries) {
                    clipRows::insertOrReplace(connection, entry);
                }
            });
        });
    }

    std::optional<ClipEntry> row(const QString& id) { return await(repository.byId(id)); }

    // The ids in list order, joined by commas.
    static std::string ids(const std::vector<ClipEntry>& entries) {
        QStringList list;
        for (const ClipEntry& entry : entries) {
            list << entry.id;
        }
        return list.join(u',').toStdString();
    }
};

} // namespace brindle::test
