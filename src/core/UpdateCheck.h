#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brindle {

// Where the update service lives; relative download addresses resolve against the same origin.
inline constexpr auto kUpdateOrigin = "https://brindle-clipboard.org";
inline constexpr auto kUpdatePath = "/api/brindle/version";

enum class UpdateStatus { updateAvailable, upToDate, noRelease, failed };

// The outcome of one update check. Texts are as the server published them.
struct UpdateCheckResult {
    UpdateStatus status = UpdateStatus::noRelease;
    std::optional<QString> version;
    std::optional<QString> releaseDate;
    std::optional<QString> releaseNotes;
    std::optional<QString> product;
    std::optional<QUrl> downloadUri;
    std::optional<QString> message;

    static UpdateCheckResult failed(const QString& message);
    static UpdateCheckResult noRelease() { return {}; }
};

// Where a check is sent: the service's origin (scheme and host), the locale and the platform.
struct UpdateQuery {
    QString locale;
    QString platform;
    QUrl origin = QUrl(QString::fromLatin1(kUpdateOrigin));
};

// Fetches a URL and gives the response body; throws with the reason when it cannot.
using UpdateFetcher = std::function<QCoro::Task<QString>(QUrl)>;

QUrl updateVersionUri(const UpdateQuery& query);
UpdateCheckResult parseUpdateResponse(const QString& body, const QString& localVersion,
                                      const UpdateQuery& query);
// An absolute address is kept; anything else is taken as a path on the service's origin. Either
// way the query's locale and platform replace any the address carries.
QUrl resolveDownloadUri(const QString& address, const UpdateQuery& query);

// Asks the service for its latest version and compares it with `localVersion`. Never throws:
// every failure on the way becomes a failed result carrying the error's text.
QCoro::Task<UpdateCheckResult> checkForUpdate(UpdateQuery query, QString localVersion, UpdateFetcher fetcher);

} // namespace brindle
