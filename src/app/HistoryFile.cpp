/*
 * Answers one history request straight from the database file, building for that single call the
 * clock, repository and blob store that HistoryCommands works with. The coroutine that does the
 * work is run to its end before the function returns.
 */
#include "app/HistoryFile.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/LocalClock.h"
#include "data/AppDatabase.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"
#include "state/HistoryCommands.h"

#include <QFile>

namespace brindle {
namespace {

// Everything except "get" goes to list, so "search" is handled there as well.
QCoro::Task<Json> answer(HistoryCommands& history, Json request) {
    if (requireString(request, "command") == QLatin1String("get")) {
        auto getting = history.get(std::move(request));
        co_return co_await getting;
    }
    auto listing = history.list(std::move(request));
    co_return co_await listing;
}

} // namespace

Json answerFromHistoryFile(const QString& dataDir, const Json& request) {
    const QString path = joinPath(dataDir, QString::fromLatin1(AppDatabase::kFileName));
    // Checked before opening, so that a missing history gives this plain message.
    if (!QFile::exists(path)) {
        throw Error(QStringLiteral("Brindle is not running and has no history yet"));
    }
    SystemClock& clock = SystemClock::instance();
    AppDatabase database(path, AppDatabase::Access::readOnly);
    // Nothing is stored from here, so the clock never stamps an entry.
    LocalClock localClock(clock, QStringLiteral("reader"));
    ClipRepository repository(
        database, localClock, [] { return AppSettings().retentionPolicy(); }, clock);
    BlobStore blobs(joinPath(dataDir, QStringLiteral("blobs")));
    HistoryCommands history(repository, blobs);
    // Blocks until the task is done, which keeps the local objects it refers to alive for as long
    // as it runs.
    return QCoro::waitFor(answer(history, request));
}

} // namespace brindle
