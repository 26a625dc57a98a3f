#include "platform/HttpGet.h"

#include "core/Errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

namespace brindle {
namespace {

QString seconds(Millis limit) {
    return QString::number(double(limit.count()) / 1000.0);
}

// The client of one request. It goes from the event loop once the request is done with: the
// reply may still be inside the signal that resumed the request (abort emits finished), and its
// connections point into the request's frame.
struct Client {
    QNetworkAccessManager* manager = new QNetworkAccessManager;
    QList<QMetaObject::Connection> connections;

    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        for (const auto& connection : std::as_const(connections)) {
            QObject::disconnect(connection);
        }
        manager->deleteLater();
    }
};

} // namespace

QCoro::Task<QString> httpGet(QUrl url, Clock& clock, HttpGetLimits limits) {
    // The client lives for this one request: its end closes every connection it opened.
    Client client;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* pending = client.manager->get(request);
    QNetworkReply* const reply = pending;

    QString failure;
    ClockTimer limit(clock);
    // Aborting from the event loop, not inside a timer or signal, lets the reply finish normally.
    const auto abortWith = [&failure, &limit, pending](const QString& reason) {
        if (failure.isEmpty()) {
            failure = reason;
        }
        limit.stop();
        QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    limit.start(limits.connect,
                [&] { abortWith(QStringLiteral("no connection within %1 s").arg(seconds(limits.connect))); });
    client.connections << QObject::connect(pending, &QNetworkReply::requestSent, pending, [&] {
        limit.start(limits.response, [&] {
            abortWith(QStringLiteral("no response within %1 s").arg(seconds(limits.response)));
        });
    });
    client.connections << QObject::connect(pending, &QNetworkReply::metaDataChanged, pending, [&] {
        const QVariant status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            abortWith(QStringLiteral("HTTP %1 for %2").arg(status.toInt()).arg(url.toString()));
            return;
        }
        limit.start(limits.body, [&] {
            abortWith(QStringLiteral("response not complete within %1 s").arg(seconds(limits.body)));
        });
    });
    client.connections << QObject::connect(
        pending, &QNetworkReply::downloadProgress, pending, [&](qint64 received, qint64) {
            if (received > limits.maxBodyBytes) {
                abortWith(QStringLiteral("response larger than %1 bytes").arg(limits.maxBodyBytes));
            }
        });

    co_await pending;
    limit.stop();
    if (!failure.isEmpty()) {
        throw Error(failure);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        throw Error(QStringLiteral("HTTP %1 for %2").arg(status.toInt()).arg(url.toString()));
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw Error(reply->errorString());
    }
    const QByteArray body = reply->readAll();
    if (body.size() > limits.maxBodyBytes) {
        throw Error(QStringLiteral("response larger than %1 bytes").arg(limits.maxBodyBytes));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw Error(QStringLiteral("response is not valid UTF-8"));
    }
    co_return text;
}

} // namespace brindle
