/*
 * Runs both roles of the Noise IK handshake in one process, handing the bytes one object returns
 * straight to the other. The initiator writes message 1, the responder reads it and writes message
 * 2, and the initiator reads that; only then does result() give each side its transport. Errors
 * are compared by their exact NoiseException text through noiseError. Handshake objects change
 * with each message, so the failure cases start from new ones, while the static keys in Peers stay
 * the same within a test.
 */
#include "protocol/NoiseException.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"

#include <functional>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// Also in the list that NoiseCryptoTest expects dh to refuse, so it gives "all-zero DH output"
// whatever the private key.
const QByteArray kLowOrderPoint =
    QByteArray::fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");

// The NoiseException text of `action`, "no error" when it succeeds; any other exception fails.
std::string noiseError(const std::function<void()>& action) {
    try {
        action();
    } catch (const NoiseException& e) {
        return e.what();
    }
    return "no error";
}

// Works on its own copy, so one good message can serve many cases. Bit 0 is the lowest: flipBit(m,
// 31, 7) XORs byte 31 with 0x80.
QByteArray flipBit(QByteArray bytes, qsizetype index, int bit = 0) {
    bytes[index] = char(bytes[index] ^ (1 << bit));
    return bytes;
}

// The static keys of both sides, new for each Peers object. Each call of initiator() or
// responder() starts another handshake with these same keys. The initiator needs the responder's
// public key from the start; the responder learns the initiator's from message 1.
struct Peers {
    NoiseKeyPair initiatorStatic = NoiseKeys::generate();
    NoiseKeyPair responderStatic = NoiseKeys::generate();

    NoiseHandshakeIk initiator() const {
        return NoiseHandshakeIk::initiator(initiatorStatic, responderStatic.publicKey);
    }
    NoiseHandshakeIk responder() const { return NoiseHandshakeIk::responder(responderStatic); }
};

// A finished pair of transports: initiator first.
std::pair<NoiseHandshakeIk, NoiseHandshakeIk> handshake(const Peers& peers) {
    auto initiator = peers.initiator();
    auto responder = peers.responder();
    responder.readMessage(initiator.writeMessage("hi"));
    initiator.readMessage(responder.writeMessage("ho"));
    // The handshake objects themselves are returned because result() only hands out a reference to
    // a transport.
    return {std::move(initiator), std::move(responder)};
}

} // namespace

// Both sides finish, learn each other's payload and static key, and hold matching keys.
TEST(NoiseHandshakeTest, CompletesAndCrossesKeys) {
    const Peers peers;
    auto initiator = peers.initiator();
    auto responder = peers.responder();
    const QByteArray message1 = initiator.writeMessage("identity one");
    // 96 is the 32-byte ephemeral key, the sealed static key (32 + 16 for its tag) and the
    // payload's 16-byte tag; 12 is the payload.
    EXPECT_EQ(message1.size(), 96 + 12);
    EXPECT_EQ(responder.readMessage(message1), "identity one");
    // The responder is complete only once it has written message 2, the initiator once it has read
    // it.
    EXPECT_FALSE(responder.isComplete());
    const QByteArray message2 = responder.writeMessage("identity two");
    EXPECT_EQ(message2.size(), 48 + 12);
    EXPECT_TRUE(responder.isComplete());
    EXPECT_EQ(initiator.readMessage(message2), "identity two");
    EXPECT_EQ(initiator.handshakeHash(), responder.handshakeHash());

    NoiseTransport& a = initiator.result();
    NoiseTransport& b = responder.result();
    EXPECT_EQ(a.remoteStatic(), peers.responderStatic.publicKey);
    EXPECT_EQ(b.remoteStatic(), peers.initiatorStatic.publicKey);
    // Several rounds take both directions past their first nonce. A frame is just ciphertext and
    // tag, 6 + 16 bytes for "ping 0", so the nonce is not sent and each side has to count.
    for (int i = 0; i < 3; ++i) {
        const QByteArray there = a.encryptFrame("ping " + QByteArray::number(i));
        EXPECT_EQ(there.size(), 6 + 16);
        EXPECT_EQ(b.decryptFrame(there), "ping " + QByteArray::number(i));
        EXPECT_EQ(a.decryptFrame(b.encryptFrame("pong")), "pong");
    }
    // An empty frame still carries a tag and opens to empty bytes, not to an error.
    EXPECT_EQ(a.decryptFrame(b.encryptFrame({})), QByteArray());
}

// The shortest messages: 96 bytes for message 1 and 48 for message 2, both with empty payloads.
TEST(NoiseHandshakeTest, EmptyPayloadsGiveShortestMessages) {
    const Peers peers;
    auto initiator = peers.initiator();
    auto responder = peers.responder();
    const QByteArray message1 = initiator.writeMessage({});
    ASSERT_EQ(message1.size(), 96);
    EXPECT_EQ(responder.readMessage(message1), QByteArray());
    const QByteArray message2 = responder.writeMessage({});
    // Only the ephemeral key and the tag of the empty payload remain: 32 + 16.
    ASSERT_EQ(message2.size(), 48);
    EXPECT_EQ(initiator.readMessage(message2), QByteArray());
    EXPECT_TRUE(initiator.isComplete());
}

// Calls out of order fail with their own texts and leave the object usable for nothing else.
TEST(NoiseHandshakeTest, CallOrderErrors) {
    const Peers peers;
    EXPECT_EQ(noiseError([&] { peers.responder().writeMessage("x"); }), "must read message 1 first");
    // 64 bytes are enough for a message 2, whose minimum is 48, so the text must come from the
    // order check and not from the length check.
    EXPECT_EQ(noiseError([&] { peers.initiator().readMessage(QByteArray(64, 'x')); }),
              "must write message 1 first");
    EXPECT_EQ(noiseError([&] { peers.initiator().result(); }), "handshake not complete");
    EXPECT_EQ(noiseError([&] { peers.responder().result(); }), "handshake not complete");
    EXPECT_EQ(noiseError([&] {
                  auto initiator = peers.initiator();
                  auto responder = peers.responder();
                  responder.readMessage(initiator.writeMessage({}));
                  responder.result();
              }),
              "handshake not complete");
    EXPECT_EQ(noiseError([&] {
                  auto initiator = peers.initiator();
                  initiator.writeMessage({});
                  initiator.result();
              }),
              "handshake not complete");
    // A responder whose message 1 failed must not go on to answer it.
    EXPECT_EQ(noiseError([&] {
                  auto responder = peers.responder();
                  // 120 bytes pass the length checks, so the failure comes from the cryptography.
                  // The exception has to be caught here, or writeMessage would never be reached.
                  EXPECT_ANY_THROW(responder.readMessage(QByteArray(120, 'x')));
                  responder.writeMessage({});
              }),
              "must read message 1 first");
    // The length is checked when the initiator is created, before any message exists.
    for (int size : {0, 31, 33}) {
        EXPECT_EQ(
            noiseError([&] { NoiseHandshakeIk::initiator(peers.initiatorStatic, QByteArray(size, 'k')); }),
            "remote static public key must be 32 bytes");
    }
}

// Every tampered or truncated handshake message fails with its exact text; none crashes.
TEST(NoiseHandshakeTest, TamperedHandshakeMessages) {
    const Peers peers;
    auto initiator = peers.initiator();
    const QByteArray message1 = initiator.writeMessage({});
    // Each call reads with a new responder, so a failed case leaves nothing behind for the next.
    auto respond = [&](const QByteArray& m) { return noiseError([&] { peers.responder().readMessage(m); }); };

    // A genuine responder answer to test message 2 against the same initiator state, afresh each time.
    auto freshPair = [&] {
        auto i = peers.initiator();
        auto r = peers.responder();
        r.readMessage(i.writeMessage({}));
        const QByteArray m2 = r.writeMessage("payload");
        return std::make_pair(std::move(i), m2);
    };
    auto answer = [&](const QByteArray& m2) {
        auto pair = freshPair();
        return noiseError([&] { pair.first.readMessage(m2); });
    };
    const QByteArray message2 = freshPair().second;

    // Only the ephemeral key, the first 32 bytes, is replaced; the length stays valid, so the
    // refusal comes from the key agreement.
    QByteArray lowEphemeral1 = message1;
    lowEphemeral1.replace(0, 32, kLowOrderPoint);
    QByteArray lowEphemeral2 = message2;
    lowEphemeral2.replace(0, 32, kLowOrderPoint);

    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* expected;
    };
    // Message 1 needs 32 + 48 = 80 bytes before its payload: 79 is too short, while 80 and 95
    // leave 0 and 15 bytes, less than a 16-byte tag. From 96 on the payload is opened and
    // authentication decides. X25519 ignores the top bit of the ephemeral key, so flipping it
    // leaves the shared secret unchanged; message 1 still fails because the key's raw bytes go
    // into the handshake hash, which is authenticated.
    const Case cases[] = {
        {"message 1 empty", [&] { return respond({}); }, "message 1 too short"},
        {"message 1 of 79 bytes", [&] { return respond(message1.first(79)); }, "message 1 too short"},
        {"message 1 of 80 bytes", [&] { return respond(message1.first(80)); },
         "ciphertext shorter than MAC tag"},
        {"message 1 of 95 bytes", [&] { return respond(message1.first(95)); },
         "ciphertext shorter than MAC tag"},
        {"message 1 of 96 bytes, zeroed tag", [&] { return respond(message1.first(80) + QByteArray(16, 0)); },
         "frame authentication failed"},
        {"message 1 with a byte more", [&] { return respond(message1 + 'x'); },
         "frame authentication failed"},
        {"message 1 low-order ephemeral", [&] { return respond(lowEphemeral1); }, "all-zero DH output"},
        {"message 1 ephemeral top bit", [&] { return respond(flipBit(message1, 31, 7)); },
         "frame authentication failed"},
        {"message 2 empty", [&] { return answer({}); }, "message 2 too short"},
        {"message 2 of 47 bytes", [&] { return answer(message2.first(47)); }, "message 2 too short"},
        {"message 2 of 48 bytes", [&] { return answer(message2.first(48)); }, "frame authentication failed"},
        {"message 2 low-order ephemeral", [&] { return answer(lowEphemeral2); }, "all-zero DH output"},
        {"message 2 ephemeral top bit", [&] { return answer(flipBit(message2, 31, 7)); },
         "frame authentication failed"},
        {"message 2 replayed to a finished initiator",
         [&] {
             auto pair = freshPair();
             // The first read must succeed, and is outside noiseError so that a failure there is
             // not taken for the expected one. A finished initiator reports a second read with the
             // same text as one that has not written yet.
             pair.first.readMessage(pair.second);
             return noiseError([&] { pair.first.readMessage(pair.second); });
         },
         "must write message 1 first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }

    // One flipped bit anywhere in either message breaks authentication.
    for (qsizetype i = 0; i < message1.size(); ++i) {
        // The bit moves with the byte: byte 0 has bit 0 flipped, byte 9 bit 1, and byte 31 bit 7,
        // the one X25519 ignores.
        EXPECT_EQ(respond(flipBit(message1, i, int(i % 8))), "frame authentication failed")
            << "message 1 byte " << i;
    }
    for (qsizetype i = 0; i < message2.size(); ++i) {
        EXPECT_EQ(answer(flipBit(message2, i, int(i % 8))), "frame authentication failed")
            << "message 2 byte " << i;
    }
}

// Keys that a peer or a caller could get wrong.
TEST(NoiseHandshakeTest, WrongAndLowOrderKeys) {
    const Peers peers;
    const NoiseKeyPair stranger = NoiseKeys::generate();

    // The initiator thinks it talks to someone else: the responder cannot open the static key.
    auto misled = NoiseHandshakeIk::initiator(peers.initiatorStatic, stranger.publicKey);
    // Writing succeeds, as the initiator has no way to notice the mistake; the secrets differ only
    // once the real responder computes its own.
    EXPECT_EQ(noiseError([&] { peers.responder().readMessage(misled.writeMessage("x")); }),
              "frame authentication failed");

    // A responder key that is a low-order point is refused before anything is sent.
    auto toLowOrder = NoiseHandshakeIk::initiator(peers.initiatorStatic, kLowOrderPoint);
    // The key has the right length, so creating the initiator succeeds; the refusal comes with the
    // first key agreement, while writing message 1.
    EXPECT_EQ(noiseError([&] { toLowOrder.writeMessage("x"); }), "all-zero DH output");

    // An initiator announcing a low-order static key is refused by the responder.
    const NoiseKeyPair forged{NoiseKeys::generate().privateKey, kLowOrderPoint};
    // The forger can still write, because its own calculations use the real private key. The
    // responder opens the announced static key first and then fails when it uses that key.
    auto forger = NoiseHandshakeIk::initiator(forged, peers.responderStatic.publicKey);
    EXPECT_EQ(noiseError([&] { peers.responder().readMessage(forger.writeMessage("x")); }),
              "all-zero DH output");

    // A responder with another static key than the one the initiator expects: message 2 fails.
    auto initiator = peers.initiator();
    auto impostor = NoiseHandshakeIk::responder(stranger);
    EXPECT_EQ(noiseError([&] { impostor.readMessage(initiator.writeMessage("x")); }),
              "frame authentication failed");
}

// Transport frames: tampering, truncation, replay and reordering fail without moving the counter.
TEST(NoiseHandshakeTest, TamperedTransportFrames) {
    const Peers peers;
    auto [initiator, responder] = handshake(peers);
    NoiseTransport& sender = initiator.result();
    NoiseTransport& receiver = responder.result();

    // Sealed in advance under nonces 0, 1 and 2, while the receiver still expects 0.
    const QByteArray f0 = sender.encryptFrame("zero");
    const QByteArray f1 = sender.encryptFrame("one");
    const QByteArray f2 = sender.encryptFrame("two");

    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(flipBit(f0, 2)); }), "frame authentication failed");
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(flipBit(f0, f0.size() - 1, 7)); }),
              "frame authentication failed");
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(f0.first(15)); }), "ciphertext shorter than MAC tag");
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame({}); }), "ciphertext shorter than MAC tag");
    // Long enough for a tag, so this gets past the length check and fails on authentication
    // instead.
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(f0.first(16)); }), "frame authentication failed");
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(f1); }), "frame authentication failed"); // reordered
    // Opening f0 after six failures shows that none of them used up nonce 0; likewise f1 opens
    // below after the replay.
    EXPECT_EQ(receiver.decryptFrame(f0), "zero");
    EXPECT_EQ(noiseError([&] { receiver.decryptFrame(f0); }), "frame authentication failed"); // replayed
    EXPECT_EQ(receiver.decryptFrame(f1), "one");
    EXPECT_EQ(receiver.decryptFrame(f2), "two");
    // A frame sent back the way it came is under the other key.
    EXPECT_EQ(noiseError([&] { initiator.result().decryptFrame(sender.encryptFrame("echo")); }),
              "frame authentication failed");
}
