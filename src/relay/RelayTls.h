#pragma once

#include <QSslConfiguration>
#include <QString>

namespace brindle {

// The server side of wss: the certificate chain (PEM, the relay's own certificate first) and its
// private key (PEM, RSA or EC). Throws Error when either cannot be read.
QSslConfiguration loadServerTls(const QString& certificatePath, const QString& keyPath);

} // namespace brindle
