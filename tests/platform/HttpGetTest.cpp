#include "platform/HttpGet.h"

#include "core/Errors.h"
#include "core/UpdateCheck.h"
#include "support/Await.h"
#include "support/LoopbackHttpServer.h"
#include "support/VirtualClock.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// The error text of a GET that must fail.
QString failureOf(QCoro::Task<QString> get) {
    try {
        const QString body = test::await(std::move(get));
        ADD_FAILURE() << "the GET succeeded with: " << body.toStdString();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// Runs `get` while virtual time passes a second per turn of the event loop, until it fails;
// gives its error and the virtual seconds it took.
std::pair<QString, std::int64_t> failureWhileTimePasses(test::VirtualClock& clock, QCoro::Task<QString> get) {
    const std::int64_t start = clock.nowMs();
    std::optional<QString> failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            auto got = std::move(get);
            co_await got;
            failure = QString();
        } catch (const Error& e) {
            failure = e.message();
        }
    };
    auto running = runner();
    for (int turn = 0; turn < 120 && !failure; ++turn) {
        clock.advance(1s);
        test::drainPostedEvents();
    }
    EXPECT_TRUE(failure.has_value()) << "the GET never ended";
    return {failure.value_or(QString()), (clock.nowMs() - start) / 1000};
}

} // namespace

// A 200 answer gives its body as text; everything else fails with a reason a user can read.
TEST(HttpGet, AnswersAndFailures) {
    const struct {
        const char* name;
        int status;
        QByteArray body;
        const char* result; // the body, or the start of the error text
        bool fails;
    } cases[] = {
        {"ok", 200, "{\"a\":\"\xc3\xa9t\xc3\xa9\"}", "{\"a\":\"\xc3\xa9t\xc3\xa9\"}", false},
        {"empty ok", 200, "", "", false},
        {"service unavailable", 503, "down", "HTTP 503 for http://127.0.0.1:", true},
        {"moved", 301, "", "HTTP 301 for http://127.0.0.1:", true},
        {"not utf-8", 200, "caf\xe9", "response is not valid UTF-8", true},
        {"cut utf-8", 200, "caf\xc3", "response is not valid UTF-8", true},
        {"too large", 200, QByteArray(1024 * 1024 + 1, 'x'), "response larger than 1048576 bytes", true},
    };
    test::LoopbackHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        const QUrl url = server.origin().resolved(QUrl(QStringLiteral("/api/brindle/version?locale=en")));
        auto get = httpGet(url, SystemClock::instance());
        if (c.fails) {
            const QString failure = failureOf(std::move(get));
            EXPECT_TRUE(failure.startsWith(QString::fromUtf8(c.result))) << failure.toStdString();
            if (c.status != 200) {
                EXPECT_EQ(failure, QStringLiteral("HTTP %1 for %2").arg(c.status).arg(url.toString()));
            }
        } else {
            EXPECT_EQ(test::await(std::move(get)), QString::fromUtf8(c.result));
        }
    }
    EXPECT_EQ(server.requests().first(), "GET /api/brindle/version?locale=en HTTP/1.1");
}

// A server that takes the request and never answers is given up on when the response limit
// passes; the limit runs on the clock handed in.
TEST(HttpGet, GivesUpOnASilentServer) {
    test::LoopbackHttpServer server;
    server.stayQuiet();
    test::VirtualClock clock;
    HttpGetLimits limits;
    // Time passes in steps here; a long connection limit keeps the first step from using it up
    // before the client learns that its request went out.
    limits.connect = 1h;
    auto get = httpGet(server.origin(), clock, limits);
    ASSERT_TRUE(test::spinUntil([&] { return !server.requests().isEmpty(); }));
    const auto [failure, seconds] = failureWhileTimePasses(clock, std::move(get));
    EXPECT_EQ(failure, QStringLiteral("no response within 15 s"));
    EXPECT_GE(seconds, 15);
    EXPECT_LE(seconds, 17);
}

// Nobody listening: the transport's own error.
TEST(HttpGet, RefusedConnection) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString failure =
        failureOf(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), SystemClock::instance()));
    EXPECT_TRUE(failure.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << failure.toStdString();
}

// The whole check against a real HTTP service on loopback, one case per kind of answer.
TEST(HttpGet, UpdateCheckOverHttp) {
    const struct {
        const char* name;
        int status;
        const char* body;
        UpdateStatus outcome;
        const char* detail; // the version, or the error message
    } cases[] = {
        {"up to date", 200, R"({"current_version":"1.6.2.2"})", UpdateStatus::upToDate, "1.6.2.2"},
        {"update without address", 200, R"({"current_version":"1.7"})", UpdateStatus::updateAvailable, "1.7"},
        {"update with address", 200, R"({"current_version":"1.7","download_url":"/get/b.exe?x=1"})",
         UpdateStatus::updateAvailable, "1.7"},
        {"error text", 200, R"({"error":" maintenance "})", UpdateStatus::failed, "maintenance"},
        {"no release", 200, R"({"error":"","current_version":""})", UpdateStatus::noRelease, nullptr},
        {"array", 200, R"([])", UpdateStatus::failed, "unexpected response (2 bytes)"},
        {"unavailable", 503, "", UpdateStatus::failed, nullptr},
    };
    test::LoopbackHttpServer server;
    const UpdateQuery query{QStringLiteral("en"), QStringLiteral("windows"), server.origin()};
    const QString versionUrl =
        server.origin().toString() + QStringLiteral("/api/brindle/version?locale=en&platform=windows");
    const auto fetch = [](QUrl url) { return httpGet(url, SystemClock::instance()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        const UpdateCheckResult result = test::await(checkForUpdate(query, QStringLiteral("1.6.2.2"), fetch));
        EXPECT_EQ(result.status, c.outcome);
        const auto detail = c.outcome == UpdateStatus::failed ? result.message : result.version;
        if (c.status == 503) {
            EXPECT_EQ(result.message, QStringLiteral("HTTP 503 for ") + versionUrl);
        } else {
            EXPECT_EQ(detail, c.detail ? std::optional(QString::fromUtf8(c.detail)) : std::nullopt);
        }
    }
    EXPECT_EQ(server.requests().last(), "GET /api/brindle/version?locale=en&platform=windows HTTP/1.1");
    server.answer(200, R"({"current_version":"1.7","download_url":"/get/b.exe?x=1&locale=de"})");
    const UpdateCheckResult withAddress =
        test::await(checkForUpdate(query, QStringLiteral("1.6.2.2"), fetch));
    EXPECT_EQ(withAddress.downloadUri,
              QUrl(server.origin().toString() + QStringLiteral("/get/b.exe?x=1&locale=en&platform=windows")));
}
