#pragma once

#include "core/UpdateCheck.h"
#include "platform/ShellOpen.h"

#include <QObject>
#include <QVariantMap>
#include <optional>

namespace brindle {

// The update check as the popup runs it: the check itself, then the outcome for the dialogs,
// and opening the download or the web site afterwards.
class UpdateController : public QObject {
    Q_OBJECT
public:
    struct Options {
        UpdateQuery query;
        QString localVersion;
        UpdateFetcher fetcher;
        UrlOpener openUrl;
        QUrl website;
    };

    explicit UpdateController(Options options, QObject* parent = nullptr);

    // Runs one check: checkStarted at once, checkFinished with the outcome when it is known.
    Q_INVOKABLE void check();
    // Opens the download address of the last outcome; downloadFinished tells how it went. Only
    // http and https addresses are opened: the address comes from the network.
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void copyText(const QString& text);

    // The outcome of `result` as the dialogs read it: status ("updateAvailable", "upToDate",
    // "noRelease", "failed") and the texts that are there (version, releaseDate, releaseNotes,
    // message).
    static QVariantMap describe(const UpdateCheckResult& result);

signals:
    void checkStarted();
    void checkFinished(const QVariantMap& result);
    // Empty `error`: the address was handed to the browser.
    void downloadFinished(const QString& error);

private:
    QCoro::Task<> _runUpdateCheck();
    QString _startDownload();

    Options _options;
    std::optional<UpdateCheckResult> _last;
    bool _checking = false;
};

} // namespace brindle
