/*
 * Reads both PEM files before building the configuration, so a bad path or key ends in an Error
 * and never in a half-filled result.
 */
#include "relay/RelayTls.h"

#include "core/Errors.h"
#include "core/Files.h"

#include <QSslCertificate>
#include <QSslKey>

namespace brindle {

QSslConfiguration loadServerTls(const QString& certificatePath, const QString& keyPath) {
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readWholeFile(certificatePath), QSsl::Pem);
    if (chain.isEmpty()) {
        throw Error(QStringLiteral("no PEM certificate in ") + certificatePath);
    }
    const QByteArray keyBytes = readWholeFile(keyPath);
    QSslKey key;
    // QSslKey has to be told the algorithm, so RSA is tried first and then EC; a null key means
    // the bytes did not parse as that kind.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(keyBytes, algorithm, QSsl::Pem);
        if (!key.isNull()) {
            break;
        }
    }
    if (key.isNull()) {
        throw Error(QStringLiteral("no PEM RSA or EC private key in ") + keyPath);
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace brindle
