/*
 * Runs the update check as a coroutine and reports its start and outcome through signals. The last
 * outcome is kept in _last, which startDownload reads for its address, so a check must have
 * finished before a download can open.
 */
#include "ui/UpdateController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPointer>

namespace brindle {

UpdateController::UpdateController(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {}

void UpdateController::check() {
    // A call during a running check is ignored; that check's checkFinished serves both.
    if (!_checking) {
        _runUpdateCheck();
    }
}

QCoro::Task<> UpdateController::_runUpdateCheck() {
    // The controller may be destroyed while the check is awaited; the guarded pointer then reads
    // null and no member is touched.
    const QPointer<UpdateController> self(this);
    _checking = true;
    emit checkStarted();
    auto checked = checkForUpdate(_options.query, _options.localVersion, _options.fetcher);
    const UpdateCheckResult result = co_await checked;
    if (!self) {
        co_return;
    }
    // State is updated before the signal, so a handler can start a download or another check
    // straight away.
    _checking = false;
    _last = result;
    emit checkFinished(describe(result));
}

QVariantMap UpdateController::describe(const UpdateCheckResult& result) {
    // Indexed by the numeric value of the status, so the order must follow that enum.
    static const char* const statuses[] = {"updateAvailable", "upToDate", "noRelease", "failed"};
    QVariantMap map{{QStringLiteral("status"), QString::fromLatin1(statuses[int(result.status)])}};
    const std::pair<const char*, const std::optional<QString>*> texts[] = {
        {"version", &result.version},
        {"releaseDate", &result.releaseDate},
        {"releaseNotes", &result.releaseNotes},
        {"message", &result.message}};
    for (const auto& [key, text] : texts) {
        // A text that is absent gets no key at all, rather than an empty string.
        if (*text) {
            map.insert(QString::fromLatin1(key), **text);
        }
    }
    return map;
}

void UpdateController::startDownload() {
    emit downloadFinished(_startDownload());
}

QString UpdateController::_startDownload() {
    // True before the first finished check and when the last outcome carries no address.
    if (!_last || !_last->downloadUri) {
        return QStringLiteral("download url missing");
    }
    const QUrl& address = *_last->downloadUri;
    const QString scheme = address.scheme().toLower();
    // A file: address, for example, is refused with a message ending in "(file:)".
    if (scheme != u"http" && scheme != u"https") {
        return QStringLiteral("refused to open a download address that is not http or https (%1)")
            .arg(scheme.isEmpty() ? QStringLiteral("no scheme") : scheme + u':');
    }
    // Both a false return and an exception become error text, so startDownload always has an
    // outcome to emit.
    try {
        return _options.openUrl(address) ? QString() : QStringLiteral("launch returned false");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void UpdateController::openWebsite() {
    _options.openUrl(_options.website);
}

void UpdateController::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace brindle
