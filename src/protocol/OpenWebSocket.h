#pragma once

#include "core/Clock.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brindle {

// Opens `url` (ws or wss) and waits until it is open. A wss server must present a certificate
// that the system trusts or that one of `extraAuthorities` signed. Throws Error when the
// connection fails or is not open within `timeout`.
QCoro::Task<std::unique_ptr<QWebSocket>> openWebSocket(QUrl url, QWebSocketHandshakeOptions handshake,
                                                       QList<QSslCertificate> extraAuthorities, Clock& clock,
                                                       Millis timeout);

} // namespace brindle
