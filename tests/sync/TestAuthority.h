#pragma once

#include "support/TempDir.h"

#include <QList>
#include <QSslCertificate>

namespace brindle::test {

// A certificate authority made for one test with openssl, and a certificate it signed for
// 127.0.0.1 with its key, as files.
class TestAuthority {
public:
    TestAuthority();

    QString certificatePath() const { return _dir.file(QStringLiteral("relay.pem")); }
    QString keyPath() const { return _dir.file(QStringLiteral("relay.key")); }
    QList<QSslCertificate> authority() const;

private:
    TempDir _dir;
};

} // namespace brindle::test
