#include "protocol/NoiseException.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"
#include "support/TestPaths.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// The dissononce peer of noise_peer.py, one command line and one answer line at a time.
class DissononcePeer {
public:
    DissononcePeer() {
        const QString script = test::testsDir() + QStringLiteral("/protocol/noise_peer.py");
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("/usr/bin/python3"), {script});
        if (!_process.waitForStarted(10'000)) {
            throw std::runtime_error("cannot start /usr/bin/python3 " + script.toStdString());
        }
        publicKey = answer();
    }
    ~DissononcePeer() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(10'000)) {
            _process.kill();
            _process.waitForFinished(10'000);
        }
    }

    // Sends one command; returns the answer's bytes, or throws with the peer's error text.
    QByteArray call(const char* command, const QByteArray& data = {}) {
        _process.write(QByteArray(command) + ' ' + data.toHex() + '\n');
        return answer();
    }

    QByteArray publicKey;

private:
    QByteArray answer() {
        while (!_process.canReadLine()) {
            if (!_process.waitForReadyRead(10'000)) {
                throw std::runtime_error(
                    "the dissononce peer did not answer (is python3-dissononce installed?)");
            }
        }
        const QByteArray line = _process.readLine().trimmed();
        if (line.startsWith("ok")) {
            return QByteArray::fromHex(line.mid(2).trimmed());
        }
        throw std::runtime_error("dissononce: " + line.toStdString());
    }

    QProcess _process;
};

const QByteArray kSizes[] = {QByteArray(), QByteArray("x"), QByteArray(1000, 'a'), QByteArray(65'535, 'z')};

// Frames in both directions, alternating, each opened by the other implementation.
void exchangeFrames(NoiseTransport& ours, DissononcePeer& theirs) {
    for (const QByteArray& plain : kSizes) {
        EXPECT_EQ(theirs.call("decrypt", ours.encryptFrame(plain)), plain);
        EXPECT_EQ(ours.decryptFrame(theirs.call("encrypt", plain)), plain);
    }
    // Tampering is caught on both sides.
    QByteArray frame = theirs.call("encrypt", "tamper");
    frame[0] = char(frame[0] ^ 0x80);
    EXPECT_THROW(ours.decryptFrame(frame), NoiseException);
    QByteArray ourFrame = ours.encryptFrame("tamper");
    ourFrame[ourFrame.size() - 1] = char(ourFrame[ourFrame.size() - 1] ^ 1);
    EXPECT_THROW(theirs.call("decrypt", ourFrame), std::runtime_error);
}

} // namespace

// Our initiator against dissononce's responder, with random ephemeral keys on both sides.
TEST(NoiseInteropTest, OurInitiatorTheirResponder) {
    DissononcePeer peer;
    ASSERT_EQ(peer.publicKey.size(), 32);
    const NoiseKeyPair mine = NoiseKeys::generate();
    auto initiator = NoiseHandshakeIk::initiator(mine, peer.publicKey);
    peer.call("responder");

    EXPECT_EQ(peer.call("read", initiator.writeMessage(R"({"v":1,"id":"a","nm":"A"})")),
              R"({"v":1,"id":"a","nm":"A"})");
    EXPECT_EQ(peer.call("remote"), mine.publicKey);
    EXPECT_EQ(initiator.readMessage(peer.call("write", "answer")), "answer");
    EXPECT_EQ(initiator.result().remoteStatic(), peer.publicKey);
    exchangeFrames(initiator.result(), peer);
}

// Dissononce's initiator against our responder, which learns the initiator's static key.
TEST(NoiseInteropTest, TheirInitiatorOurResponder) {
    DissononcePeer peer;
    const NoiseKeyPair mine = NoiseKeys::generate();
    auto responder = NoiseHandshakeIk::responder(mine);
    peer.call("initiator", mine.publicKey);

    EXPECT_EQ(responder.readMessage(peer.call("write", "hello")), "hello");
    EXPECT_EQ(peer.call("read", responder.writeMessage({})), QByteArray());
    EXPECT_EQ(responder.result().remoteStatic(), peer.publicKey);
    exchangeFrames(responder.result(), peer);
}

// A dissononce initiator that expects another responder key is refused by ours.
TEST(NoiseInteropTest, TheirInitiatorWithWrongKey) {
    DissononcePeer peer;
    auto responder = NoiseHandshakeIk::responder(NoiseKeys::generate());
    peer.call("initiator", NoiseKeys::generate().publicKey);
    try {
        responder.readMessage(peer.call("write", "hello"));
        ADD_FAILURE() << "accepted";
    } catch (const NoiseException& e) {
        EXPECT_STREQ(e.what(), "frame authentication failed");
    }
}
