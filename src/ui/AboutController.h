#pragma once

#include "platform/ShellOpen.h"

#include <QObject>

namespace brindle {

// What the about and privacy dialogs show, and the addresses their rows open.
class AboutController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString website READ website CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
public:
    static constexpr auto kPrivacyPolicy = ":/Brindle/assets/privacy/privacy-policy-en.md";

    explicit AboutController(UrlOpener openUrl, QObject* parent = nullptr);

    QString productName() const;
    QString version() const;
    QString website() const;
    QString email() const;
    QString notice() const;

    // Opens `address` with the desktop's handler; what happens then is not looked at.
    Q_INVOKABLE void open(const QString& address);
    Q_INVOKABLE void openEmail();
    // The privacy policy as shipped; empty when it cannot be read.
    Q_INVOKABLE QString privacyPolicy() const;

private:
    UrlOpener _openUrl;
};

} // namespace brindle
