#include "TestAuthority.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace brindle::test {
namespace {

// A failed assertion leaves only this helper, so the constructor still goes on to its next step.
void openssl(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    ASSERT_TRUE(process.waitForFinished(30'000))
        << "openssl did not run: " << process.errorString().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace

TestAuthority::TestAuthority() {
    const QString dir = _dir.path();
    // Without -nodes openssl would ask for a passphrase to encrypt the key, and nobody is there to
    // answer.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                 QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Brindle test authority")});
    openssl(dir, QStringList{QStringLiteral("req")} + ec +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("relay.key"),
                                 QStringLiteral("-out"), QStringLiteral("relay.csr"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=127.0.0.1")});
    // TLS clients match an IP address against the subject alternative names, so the address in the
    // common name alone would not do.
    QFile extensions(_dir.file(QStringLiteral("relay.ext")));
    EXPECT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();
    openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                  QStringLiteral("relay.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                  QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                  QStringLiteral("-out"), QStringLiteral("relay.pem"), QStringLiteral("-days"),
                  QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("relay.ext")});
}

QList<QSslCertificate> TestAuthority::authority() const {
    // Gives an empty list when the file is missing or holds no certificate.
    return QSslCertificate::fromPath(_dir.file(QStringLiteral("ca.pem")));
}

} // namespace brindle::test
