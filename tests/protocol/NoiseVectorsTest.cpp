/*
 * Replays published Noise IK vectors through both roles and compares the bytes at each step. Each
 * test names a JSON file and the number of vectors it must hold, and runFile passes them one by
 * one to runVector. Keys, prologues and payloads come from the vector, so the output is
 * reproducible.
 */
#include "NoiseTestData.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"

#include <gtest/gtest.h>

using namespace brindle;
using brindle::test::hexMember;

namespace {

// Runs one published vector: both handshake messages and every transport message are produced
// byte for byte by one side and opened by the other.
void runVector(const Json& v) {
    ASSERT_EQ(v["protocol_name"].get<std::string>(), "Noise_IK_25519_ChaChaPoly_SHA256");
    // Vectors with pre-shared keys belong to another pattern, which these handshake objects are
    // not given keys for.
    ASSERT_TRUE(!v.contains("init_psks") || v["init_psks"].empty());

    const NoiseKeyPair initStatic = NoiseKeys::fromSeed(hexMember(v, "init_static"));
    const NoiseKeyPair respStatic = NoiseKeys::fromSeed(hexMember(v, "resp_static"));
    // Checks that the vector agrees with itself: the key the initiator expects must be the one
    // derived from the responder's seed.
    EXPECT_EQ(respStatic.publicKey.toHex(), hexMember(v, "init_remote_static").toHex());

    // Ephemeral keys are normally random, which would change the ciphertext on each run; these
    // factories take them, and the prologue, from the vector.
    auto initiator = NoiseHandshakeIk::initiatorForTestVector(
        initStatic, hexMember(v, "init_remote_static"),
        {hexMember(v, "init_prologue"), NoiseKeys::fromSeed(hexMember(v, "init_ephemeral"))});
    auto responder = NoiseHandshakeIk::responderForTestVector(
        respStatic, {hexMember(v, "resp_prologue"), NoiseKeys::fromSeed(hexMember(v, "resp_ephemeral"))});

    const Json& messages = v["messages"];
    // Messages 0 and 1 are the handshake; the rest are transport frames.
    ASSERT_GE(messages.size(), 2u);

    const QByteArray message1 = initiator.writeMessage(hexMember(messages[0], "payload"));
    EXPECT_EQ(message1.toHex(), hexMember(messages[0], "ciphertext").toHex());
    EXPECT_EQ(responder.readMessage(message1).toHex(), hexMember(messages[0], "payload").toHex());

    const QByteArray message2 = responder.writeMessage(hexMember(messages[1], "payload"));
    EXPECT_EQ(message2.toHex(), hexMember(messages[1], "ciphertext").toHex());
    EXPECT_EQ(initiator.readMessage(message2).toHex(), hexMember(messages[1], "payload").toHex());

    // The hash is optional in the vectors, so it is compared only where given.
    if (v.contains("handshake_hash")) {
        EXPECT_EQ(initiator.handshakeHash().toHex(), hexMember(v, "handshake_hash").toHex());
        EXPECT_EQ(responder.handshakeHash().toHex(), hexMember(v, "handshake_hash").toHex());
    }
    EXPECT_EQ(responder.result().remoteStatic(), initStatic.publicKey);
    EXPECT_EQ(initiator.result().remoteStatic(), respStatic.publicKey);

    for (std::size_t i = 2; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        // Directions alternate: messages 2 and 4 come from the initiator, 3 and 5 from the
        // responder. Each direction counts its own nonces, so no message may be skipped or
        // reordered.
        NoiseTransport& sender = (i % 2 == 0 ? initiator : responder).result();
        NoiseTransport& receiver = (i % 2 == 0 ? responder : initiator).result();
        const QByteArray frame = sender.encryptFrame(hexMember(messages[i], "payload"));
        EXPECT_EQ(frame.toHex(), hexMember(messages[i], "ciphertext").toHex());
        EXPECT_EQ(receiver.decryptFrame(frame).toHex(), hexMember(messages[i], "payload").toHex());
    }
}

void runFile(const QString& path, std::size_t expectedVectors) {
    const Json vectors = brindle::test::loadTestData(path);
    // The exact count catches lost vectors as well as a file that could not be opened, which
    // arrives as an empty array.
    ASSERT_EQ(vectors.size(), expectedVectors);
    for (const Json& v : vectors) {
        SCOPED_TRACE(v["source"]["repository"].get<std::string>());
        // A failed ASSERT in runVector returns only from that call, so the remaining vectors still
        // run.
        runVector(v);
    }
}

} // namespace

// The configuration the program uses: an empty prologue.
TEST(NoiseVectorsTest, EmptyPrologue) {
    runFile(QStringLiteral("noise/ik_25519_chachapoly_sha256.json"), 2);
}

// Vectors of other implementations with a prologue, two of them with the handshake hash.
TEST(NoiseVectorsTest, WithPrologue) {
    runFile(QStringLiteral("noise/ik_25519_chachapoly_sha256_prologue.json"), 5);
}
