/*
 * Asks the update service for its published version and turns the reply into a result.
 * checkForUpdate builds the address, awaits the supplied fetcher and hands the body to
 * parseUpdateResponse, which compares versions and resolves the download address. Both the request
 * and the download address pass through the same step that sets locale and platform. Failures end
 * up as a result with status failed and a message, so a caller has one type to handle.
 */
#include "core/UpdateCheck.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/VersionOrder.h"

#include <QUrlQuery>

namespace brindle {
namespace {

// The member as a string, or none when it is missing or of another type.
std::optional<QString> stringMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return fromStd(it->get<std::string>());
}

QUrl withLocaleAndPlatform(QUrl url, const UpdateQuery& query) {
    QUrlQuery parameters(url);
    // Adding an item does not replace one of the same name, so old values go first:
    // "a=1&locale=de" with French on Linux becomes "a=1&locale=fr&platform=linux".
    parameters.removeAllQueryItems(QStringLiteral("locale"));
    parameters.removeAllQueryItems(QStringLiteral("platform"));
    parameters.addQueryItem(QStringLiteral("locale"), query.locale);
    parameters.addQueryItem(QStringLiteral("platform"), query.platform);
    url.setQuery(parameters);
    return url;
}

// Keeps the scheme, host and any port, so a path can be appended directly.
QString originOf(const QUrl& origin) {
    return origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                           QUrl::StripTrailingSlash);
}

} // namespace

UpdateCheckResult UpdateCheckResult::failed(const QString& message) {
    UpdateCheckResult result;
    result.status = UpdateStatus::failed;
    result.message = message;
    return result;
}

QUrl updateVersionUri(const UpdateQuery& query) {
    return withLocaleAndPlatform(QUrl(originOf(query.origin) + QString::fromLatin1(kUpdatePath)), query);
}

QUrl resolveDownloadUri(const QString& address, const UpdateQuery& query) {
    QUrl url(address);
    if (url.scheme().isEmpty() || url.hasFragment()) {
        // "files/x" and "/files/x" therefore lead to the same place.
        const QString path = address.startsWith(u'/') ? address : QStringLiteral("/") + address;
        url = QUrl(originOf(query.origin) + path);
    }
    return withLocaleAndPlatform(url, query);
}

UpdateCheckResult parseUpdateResponse(const QString& body, const QString& localVersion,
                                      const UpdateQuery& query) {
    const QByteArray utf8 = body.toUtf8();
    Json json;
    try {
        json = parseJson(std::string_view(utf8.constData(), size_t(utf8.size())));
    } catch (const FormatError& e) {
        return UpdateCheckResult::failed(QStringLiteral("invalid response: ") + e.message());
    }
    if (!json.is_object()) {
        return UpdateCheckResult::failed(QStringLiteral("unexpected response (%1 bytes)").arg(utf8.size()));
    }
    // An error text decides the outcome even when the reply also names a version; a blank one is
    // ignored.
    if (const auto error = stringMember(json, "error"); error && !error->trimmed().isEmpty()) {
        return UpdateCheckResult::failed(error->trimmed());
    }
    const auto published = stringMember(json, "current_version");
    // No usable version means nothing has been published, which is a normal outcome and not a
    // failure.
    if (!published || published->trimmed().isEmpty()) {
        return UpdateCheckResult::noRelease();
    }
    UpdateCheckResult result;
    result.version = published->trimmed();
    const auto download = stringMember(json, "download_url");
    // Without an address, the version forms the path: "1.4.0" gives "/api/brindle/download/1.4.0"
    // on the query's origin.
    const QString address = download && !download->trimmed().isEmpty()
                                ? download->trimmed()
                                : QStringLiteral("/api/brindle/download/") + *result.version;
    result.releaseNotes = stringMember(json, "release_notes");
    result.releaseDate = stringMember(json, "release_date");
    result.product = stringMember(json, "product");
    result.downloadUri = resolveDownloadUri(address, query);
    // An equal or older published version counts as up to date, and the result still carries its
    // version and download address.
    result.status = isVersionNewer(*result.version, localVersion) ? UpdateStatus::updateAvailable
                                                                  : UpdateStatus::upToDate;
    return result;
}

// The parameters are taken by value because the coroutine's frame must keep them while it is
// suspended; references could outlive the caller's objects.
QCoro::Task<UpdateCheckResult> checkForUpdate(UpdateQuery query, QString localVersion,
                                              UpdateFetcher fetcher) {
    try {
        const QUrl url = updateVersionUri(query);
        auto fetched = fetcher(url);
        const QString body = co_await fetched;
        co_return parseUpdateResponse(body, localVersion, query);
    } catch (const std::exception& e) {
        // Catches what the fetcher throws, whether on the call itself or while its task is
        // awaited.
        co_return UpdateCheckResult::failed(QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
