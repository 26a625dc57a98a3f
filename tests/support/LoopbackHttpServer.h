#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>
#include <optional>

namespace brindle::test {

// A tiny HTTP server on 127.0.0.1 that answers every request with the response set by the test,
// or never answers at all while no response is set.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();

    // The server's origin, "http://127.0.0.1:<port>".
    QUrl origin() const;

    // Answers with `status` and `body` (as UTF-8 JSON unless told otherwise) and closes.
    void answer(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    // Reads requests and never answers them.
    void stayQuiet() { _response.reset(); }

    // The request lines received so far ("GET /path?query HTTP/1.1"), oldest first.
    const QList<QByteArray>& requests() const { return _requests; }

private:
    void _serve(QTcpSocket* socket);

    QTcpServer _server;
    std::optional<QByteArray> _response;
    QList<QByteArray> _requests;
};

} // namespace brindle::test
