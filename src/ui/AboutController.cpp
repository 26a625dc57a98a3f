/*
 * Supplies the about and privacy dialogs with fixed texts and passes addresses to the opener given
 * at construction.
 */
#include "ui/AboutController.h"

#include "core/Vendor.h"

#include <QFile>

namespace brindle {

AboutController::AboutController(UrlOpener openUrl, QObject* parent)
    : QObject(parent), _openUrl(std::move(openUrl)) {}

QString AboutController::productName() const {
    return QString::fromLatin1(kProductName);
}

QString AboutController::version() const {
    return QStringLiteral(BRINDLE_VERSION);
}

QString AboutController::website() const {
    return QString::fromLatin1(kVendorWebsite);
}

QString AboutController::email() const {
    return QString::fromLatin1(kVendorEmail);
}

QString AboutController::notice() const {
    // Read as UTF-8, unlike the constants above, so the notice may hold characters outside
    // Latin-1.
    return QString::fromUtf8(kAboutNotice);
}

void AboutController::open(const QString& address) {
    _openUrl(QUrl(address));
}

void AboutController::openEmail() {
    open(QStringLiteral("mailto:") + email());
}

QString AboutController::privacyPolicy() const {
    // The path starts with ":/", so the text comes from the Qt resources inside the program, not
    // from disk.
    QFile file(QString::fromLatin1(kPrivacyPolicy));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace brindle
