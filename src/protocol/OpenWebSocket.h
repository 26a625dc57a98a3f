#pragma once

#include "core/Clock.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <qcoro/qcorotask.h>

namespace brindle {

// Opens `socket` to `url` (ws or wss) and waits until it is open. A wss server must present a
// certificate that the system trusts or that one of `extraAuthorities` signed. Throws Error when
// the connection fails, is not open within `timeout`, or the socket is deleted meanwhile (its
// owner may delete it to give up).
QCoro::Task<> openWebSocket(QWebSocket* socket, QUrl url, QWebSocketHandshakeOptions handshake,
                            QList<QSslCertificate> extraAuthorities, Clock& clock, Millis timeout);

} // namespace brindle
