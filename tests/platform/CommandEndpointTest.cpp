/*
 * Runs a real CommandEndpoint against a QLocalSocket client in one process, checking framing,
 * error answers, peer refusal and single ownership. The fixture claims an endpoint on paths in a
 * temporary folder, a test sends raw bytes, and the answer is read once the endpoint closes the
 * connection. Time limits follow the fixture's virtual clock, so a stalled request expires only
 * when a test advances it. Each endpoint is a local of its test or loop pass, so it is gone before
 * the fixture members its handler uses.
 */
#include "platform/CommandEndpoint.h"

#include "core/CommandFrame.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QLocalSocket>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brindle {
namespace {

// Low enough that a header announcing 1025 bytes already exceeds it, so the limit is tested
// without sending a large body.
constexpr std::int64_t kSmallLimit = 1024;

// Writes the length as four big-endian bytes and nothing after them: header(100) is 00 00 00 64.
// Tests use it alone to announce a body that never fully arrives.
QByteArray header(quint32 length) {
    QByteArray bytes(kCommandFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// Puts a correct length before any bytes, so a body that is not valid JSON still arrives as a
// whole frame.
QByteArray frameOf(const QByteArray& body) {
    return header(quint32(body.size())) + body;
}

class CommandEndpointTest : public ::testing::Test {
protected:
    // Must stay above `paths`, whose initialiser calls dir.file(); members are initialised in
    // declaration order.
    test::TempDir dir;
    CommandEndpointPaths paths{dir.file(QStringLiteral("run")), dir.file(QStringLiteral("run/e.sock")),
                               dir.file(QStringLiteral("run/e.lock"))};

    CommandEndpointOptions smallOptions() const {
        CommandEndpointOptions options;
        options.maxRequestBytes = kSmallLimit;
        return options;
    }

    // Returns null, without installing a handler, when the claim fails, so callers assert the
    // result first. The handler counts its calls in `handled`, and because it is a coroutine its
    // throw ends up in the returned task instead of leaving the call.
    std::unique_ptr<CommandEndpoint> claimEchoing(CommandEndpointOptions options) {
        auto endpoint = CommandEndpoint::claim(paths, clock, std::move(options));
        if (endpoint) {
            endpoint->serve([this](Json request) -> QCoro::Task<Json> {
                ++handled;
                if (request.value("command", std::string()) == "fail") {
                    throw Error(QStringLiteral("it failed"));
                }
                co_return Json{{"ok", true}, {"echo", request}};
            });
        }
        return endpoint;
    }

    // Opens a connection and sends `bytes` on it.
    std::unique_ptr<QLocalSocket> send(const QByteArray& bytes) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(paths.socket);
        // EXPECT is used because ASSERT cannot return from a function with a result; a failed
        // connection is reported and the socket is still returned.
        EXPECT_TRUE(test::spinUntil([&] { return socket->state() == QLocalSocket::ConnectedState; }));
        socket->write(bytes);
        return socket;
    }

    // The answer on `socket` once the endpoint has closed it.
    static Json answerOn(QLocalSocket& socket) {
        QByteArray received;
        EXPECT_TRUE(test::spinUntil([&] {
            received += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        })) << "the endpoint did not close the connection";
        // Picks up bytes that arrived after the last read in the loop but before the state was
        // seen to change.
        received += socket.readAll();
        const std::optional<Json> answer = takeCommandFrame(received, 1 << 20);
        EXPECT_TRUE(answer.has_value()) << "no whole answer frame";
        return answer.value_or(Json::object());
    }

    Json exchange(const QByteArray& bytes) {
        auto socket = send(bytes);
        return answerOn(*socket);
    }

    // A missing error gives an empty string, the same as an empty message.
    static std::string errorOf(const Json& answer) { return answer.value("error", std::string()); }

    test::VirtualClock clock;
    int handled = 0;
};

// A request is answered by the handler, and the handler's failure by an error answer with its
// message; the socket and its folder are the user's alone.
TEST_F(CommandEndpointTest, AnswersRequestsAndKeepsTheSocketPrivate) {
    const auto endpoint = claimEchoing({});
    ASSERT_TRUE(endpoint);
    const Json answer = exchange(encodeCommandFrame(Json{{"command", "list"}}));
    EXPECT_EQ(answer, (Json{{"ok", true}, {"echo", {{"command", "list"}}}}));
    EXPECT_EQ(errorOf(exchange(encodeCommandFrame(Json{{"command", "fail"}}))), "it failed");
    // These are Qt's hexadecimal flags, not an octal mode: 0x0070 covers the group and 0x0007
    // everyone else.
    EXPECT_EQ(QFile::permissions(paths.folder) & 0x0077, 0) << "the folder is open to others";
    EXPECT_EQ(QFile::permissions(paths.socket), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Requests that are broken, too large or cut off get an error answer; the endpoint then serves
// the next request as before.
TEST_F(CommandEndpointTest, BrokenRequestsGetAnErrorAnswer) {
    // `error` is the start of the expected message; an empty one means the request is well formed
    // and must reach the handler.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool stalls; // the client then says nothing more
        std::string error;
    };
    // Both length cases must be refused from the header alone, since the announced body never
    // follows. The two stalling cases stop at different points: one after 10 of 100 body bytes,
    // the other inside the header.
    const Case cases[] = {
        {"not JSON", frameOf("{\"command\": "), false, "malformed request"},
        {"JSON but not an object", frameOf("[\"list\"]"), false, "malformed request: not a JSON object"},
        {"not UTF-8", frameOf("{\"command\": \"\xff\xfe\"}"), false, "malformed request"},
        {"length over the limit", header(quint32(kSmallLimit + 1)), false, "request too large"},
        {"largest length there is", header(0xffffffffu) + QByteArray(64, 'x'), false, "request too large"},
        {"no command", encodeCommandFrame(Json{{"limit", 3}}), false, ""},
        {"cut off", header(100) + QByteArray(10, 'x'), true, "the request did not arrive in time"},
        {"header cut off", QByteArray(2, '\0'), true, "the request did not arrive in time"},
    };
    test::LogCapture log;
    const auto endpoint = claimEchoing(smallOptions());
    ASSERT_TRUE(endpoint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handled = 0;
        auto socket = send(c.bytes);
        if (c.stalls) {
            // The client's bytes must have left its buffer before time moves, so that the deadline
            // meets a partly sent request.
            ASSERT_TRUE(test::spinUntil([&] { return socket->bytesToWrite() == 0; }));
            clock.advance(CommandEndpointOptions::kRequestTimeout);
        }
        const Json answer = answerOn(*socket);
        if (c.error.empty()) {
            EXPECT_EQ(handled, 1) << "a well-formed request goes to the handler";
        } else {
            // The default is the opposite of the expected value, so an answer without "ok" fails
            // too.
            EXPECT_EQ(answer.value("ok", true), false);
            // rfind at position 0 tests for a prefix, which leaves room for parser detail after
            // "malformed request".
            EXPECT_EQ(errorOf(answer).rfind(c.error, 0), 0u) << errorOf(answer);
            EXPECT_EQ(handled, 0);
        }
        EXPECT_EQ(exchange(encodeCommandFrame(Json{{"command", "show"}})).value("ok", false), true);
    }
    // The filler in the oversized and cut-off cases is a run of x, so four in a row in the log
    // would be request content.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("xxxx"))) << "a log line holds request content";
    }
}

// A connection whose peer is another user, or whose user the system does not tell, is refused
// before its request is read.
TEST_F(CommandEndpointTest, ConnectionsOfOtherUsersAreRefused) {
    struct Case {
        const char* name;
        std::optional<UserId> peer;
    };
    // One above the current id is certain to differ from it; nullopt stands for a peer whose id
    // could not be found.
    const Case cases[] = {{"another user", currentUserId() + 1}, {"user unknown", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        CommandEndpointOptions options;
        options.peerUserId = [peer = c.peer](qintptr) { return peer; };
        handled = 0;
        // Declared inside the loop so that it releases the lock before the next case claims the
        // same paths.
        auto endpoint = claimEchoing(options);
        ASSERT_TRUE(endpoint);
        const Json answer = exchange(encodeCommandFrame(Json{{"command", "list"}}));
        EXPECT_EQ(errorOf(answer), "refused: the connection comes from another user");
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(
            log.count(QStringLiteral("command endpoint refused a connection: it comes from another user")),
            1);
    }
}

// While one endpoint lives, claiming it again fails; once it is gone, the next claim succeeds.
TEST_F(CommandEndpointTest, OneHolderAtATime) {
    auto first = claimEchoing({});
    ASSERT_TRUE(first);
    EXPECT_TRUE(InstanceLock::isHeld(paths.lock));
    EXPECT_EQ(CommandEndpoint::claim(paths, clock), nullptr);
    // Destroying the endpoint must both release the lock and remove the socket file.
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(paths.lock));
    EXPECT_FALSE(QFile::exists(paths.socket)) << "the socket outlived its endpoint";
    const auto second = claimEchoing({});
    ASSERT_TRUE(second);
    EXPECT_EQ(exchange(encodeCommandFrame(Json{{"command", "show"}})).value("ok", false), true);
}

// A program that was killed leaves its socket behind, bound to nobody: the next claim replaces it.
TEST_F(CommandEndpointTest, ASocketLeftBehindIsTakenOver) {
    // bind() creates the socket file but not its folder, so the folder has to exist first.
    makePrivateFolder(paths.folder);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(paths.socket);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // bind() leaves a file that close() does not remove, and nothing ever listens on it, which is
    // the state a killed program leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(paths.socket));

    const auto endpoint = claimEchoing({});
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(exchange(encodeCommandFrame(Json{{"command", "show"}})).value("ok", false), true);
}

// Requests that arrive before the program can answer them wait, and are answered once it serves.
TEST_F(CommandEndpointTest, RequestsBeforeServingAreAnsweredLater) {
    const auto endpoint = CommandEndpoint::claim(paths, clock);
    ASSERT_TRUE(endpoint);
    auto socket = send(encodeCommandFrame(Json{{"command", "show"}}));
    // Makes sure the whole request is sent before serve() installs a handler.
    ASSERT_TRUE(test::spinUntil([&] { return socket->bytesToWrite() == 0; }));
    endpoint->serve([](Json) -> QCoro::Task<Json> { co_return Json{{"ok", true}}; });
    EXPECT_EQ(answerOn(*socket), (Json{{"ok", true}}));
}

} // namespace
} // namespace brindle
