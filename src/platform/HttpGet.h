#pragma once

#include "core/Clock.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace brindle {

// How long each step of a GET may take, and how much body it may bring.
struct HttpGetLimits {
    // Until the request has gone out on a connection.
    Millis connect{10000};
    // From then until the response begins.
    Millis response{15000};
    // From then until the whole body is in.
    Millis body{15000};
    qint64 maxBodyBytes = 1024 * 1024;
};

// GETs `url` on a client of its own, closed again whatever happens, and gives the body decoded
// as strict UTF-8. Redirects are not followed. Throws Error with the reason: a transport error,
// a time-out, "HTTP <status> for <url>" for any status but 200, an oversized or undecodable body.
QCoro::Task<QString> httpGet(QUrl url, Clock& clock, HttpGetLimits limits = {});

} // namespace brindle
