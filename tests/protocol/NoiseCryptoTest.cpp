/*
 * Checks X25519, ChaCha20-Poly1305 and HMAC-SHA256 against known answers, then key pairs and
 * refused inputs. The known-answer tests walk sections of one JSON file, turn hex members into
 * bytes and mostly compare results as hex, so that a mismatch prints readably. The remaining tests
 * make their own input and match the exact exception texts.
 */
#include "protocol/NoiseCrypto.h"

#include "NoiseTestData.h"
#include "protocol/NoiseException.h"
#include "protocol/NoiseKeys.h"

#include <gtest/gtest.h>

using namespace brindle;
using brindle::test::hexMember;

namespace {

// Loaded on the first call and shared by the tests after that; being const, it leaves no test able
// to change another's input.
const Json& vectors() {
    static const Json all = brindle::test::loadTestData(QStringLiteral("crypto/vectors.json"));
    return all;
}

} // namespace

// RFC 7748 section 5.2: X25519 of unclamped scalars, including a u whose top bit must be masked.
TEST(NoiseCryptoTest, X25519KnownAnswers) {
    // An empty section would let the loop pass without checking anything.
    ASSERT_FALSE(vectors()["x25519"].empty());
    for (const Json& v : vectors()["x25519"]) {
        SCOPED_TRACE(v["source"].get<std::string>());
        const SecretKey shared = NoiseKeys::dh(SecretKey(hexMember(v, "scalar")), hexMember(v, "u"));
        EXPECT_EQ(shared.toByteArray().toHex(), hexMember(v, "output").toHex());
    }
}

// RFC 7748 iterated test, k, u = X25519(k, u), k; the million-step run is too slow for every build.
TEST(NoiseCryptoTest, X25519Iterated) {
    int checked = 0;
    for (const Json& v : vectors()["x25519_iterated"]) {
        const int iterations = v["iterations"].get<int>();
        if (iterations > 1000) {
            continue;
        }
        QByteArray k = hexMember(v, "k");
        QByteArray u = hexMember(v, "u");
        for (int i = 0; i < iterations; ++i) {
            // Both old values go into the step before either is replaced: round one gives k1 from
            // k0 and u0 and sets u to k0, round two gives k2 from k1 and k0.
            QByteArray next = NoiseKeys::dh(SecretKey(k), u).toByteArray();
            u = k;
            k = next;
        }
        EXPECT_EQ(k.toHex(), hexMember(v, "result").toHex()) << iterations << " iterations";
        ++checked;
    }
    // Guards the skip above: exactly two entries must be within 1000 iterations, or the test could
    // pass with too little checked.
    EXPECT_EQ(checked, 2);
}

// RFC 7748 section 6.1: both sides derive their public keys from the seed and agree on the secret.
TEST(NoiseCryptoTest, X25519DiffieHellmanExample) {
    for (const Json& v : vectors()["x25519_dh"]) {
        const NoiseKeyPair alice = NoiseKeys::fromSeed(hexMember(v, "alice_private"));
        const NoiseKeyPair bob = NoiseKeys::fromSeed(hexMember(v, "bob_private"));
        EXPECT_EQ(alice.publicKey.toHex(), hexMember(v, "alice_public").toHex());
        EXPECT_EQ(bob.publicKey.toHex(), hexMember(v, "bob_public").toHex());
        // The private key keeps the seed's bytes unchanged, which KeyPairs relies on to rebuild a
        // pair.
        EXPECT_EQ(alice.privateKey.toByteArray(), hexMember(v, "alice_private"));
        const QByteArray expected = hexMember(v, "shared_secret");
        EXPECT_EQ(NoiseKeys::dh(alice.privateKey, bob.publicKey).toByteArray().toHex(), expected.toHex());
        EXPECT_EQ(NoiseKeys::dh(bob.privateKey, alice.publicKey).toByteArray().toHex(), expected.toHex());
    }
}

// RFC 8439 section 2.8.2: the sealed form is ciphertext followed by the tag, and opens again.
TEST(NoiseCryptoTest, ChaChaPolyKnownAnswer) {
    for (const Json& v : vectors()["chacha20poly1305"]) {
        const SecretKey key(hexMember(v, "key"));
        const QByteArray nonce = hexMember(v, "nonce");
        const QByteArray ad = hexMember(v, "aad");
        const QByteArray sealed = noiseCrypto::aeadEncrypt(key, nonce, ad, hexMember(v, "plaintext"));
        EXPECT_EQ(sealed.toHex(), (hexMember(v, "ciphertext") + hexMember(v, "tag")).toHex());
        EXPECT_EQ(noiseCrypto::aeadDecrypt(key, nonce, ad, sealed), hexMember(v, "plaintext"));
        QByteArray tampered = sealed;
        // Flipping the lowest bit of the first byte must make the tag check fail; the failure
        // comes back as an empty result, not as an exception.
        tampered[0] = char(tampered[0] ^ 1);
        EXPECT_FALSE(noiseCrypto::aeadDecrypt(key, nonce, ad, tampered));
        // The tag covers the associated data too, so an untouched sealed text fails with different
        // data.
        EXPECT_FALSE(noiseCrypto::aeadDecrypt(key, nonce, "other", sealed));
    }
}

// RFC 4231 test cases 1 to 3, with keys shorter than a block.
TEST(NoiseCryptoTest, HmacSha256KnownAnswers) {
    ASSERT_EQ(vectors()["hmac_sha256"].size(), 3u);
    for (const Json& v : vectors()["hmac_sha256"]) {
        SCOPED_TRACE(v["source"].get<std::string>());
        EXPECT_EQ(noiseCrypto::hmacSha256(hexMember(v, "key"), hexMember(v, "data")).toByteArray().toHex(),
                  hexMember(v, "hmac_sha256").toHex());
    }
}

// Seeds of the wrong length and generated pairs.
TEST(NoiseCryptoTest, KeyPairs) {
    // Empty, one byte either side of 32, and twice the length; reaching ADD_FAILURE means the seed
    // was accepted.
    for (int length : {0, 31, 33, 64}) {
        try {
            NoiseKeys::fromSeed(QByteArray(length, 'x'));
            ADD_FAILURE() << length;
        } catch (const NoiseException& e) {
            // what() is the bare message, while toString() puts the type name before it.
            EXPECT_STREQ(e.what(), "seed must be 32 bytes");
            EXPECT_EQ(e.toString(), "NoiseException: seed must be 32 bytes");
        }
    }
    const NoiseKeyPair a = NoiseKeys::generate();
    const NoiseKeyPair b = NoiseKeys::generate();
    EXPECT_EQ(a.publicKey.size(), 32);
    EXPECT_NE(a.publicKey, b.publicKey);
    EXPECT_FALSE(a.privateKey == b.privateKey);
    // The private key alone restores the pair, since the public key is derived from it.
    EXPECT_EQ(NoiseKeys::fromSeed(a.privateKey.toByteArray()).publicKey, a.publicKey);
    EXPECT_EQ(NoiseKeys::dh(a.privateKey, b.publicKey), NoiseKeys::dh(b.privateKey, a.publicKey));
}

// Low-order points (and their non-canonical encodings) give an all-zero secret, which is refused.
TEST(NoiseCryptoTest, DhRefusesLowOrderPoints) {
    const char* lowOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    // Any private key will do: X25519 clamps the scalar to a multiple of 8, which cancels points
    // of such small order, so the refusal depends on the point alone.
    const NoiseKeyPair mine = NoiseKeys::generate();
    for (const char* point : lowOrder) {
        SCOPED_TRACE(point);
        try {
            NoiseKeys::dh(mine.privateKey, QByteArray::fromHex(point));
            ADD_FAILURE() << "accepted";
        } catch (const NoiseException& e) {
            EXPECT_STREQ(e.what(), "all-zero DH output");
        }
    }
}
