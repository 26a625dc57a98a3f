#include "protocol/Base64.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// What Qt's strict decoder makes of a text: its bytes, or none when it refuses it.
std::optional<QByteArray> qtDecoded(std::string_view text) {
    auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    return result ? std::optional<QByteArray>(result.decoded) : std::nullopt;
}

} // namespace

// Peers have always been read with Qt's strict decoder: the fast one must take and refuse the
// same texts and give the same bytes, padding and trailing bits included.
TEST(Base64Test, DecodesExactlyAsQtDoes) {
    const char* texts[] = {"",    "=",        "==",     "A",    "AA",   "AAA",      "AAAA",   "AA==",
                           "AA=", "AAA=",     "A===",   "====", "AA=A", "AAAA====", "aGk=",   "aGl=",
                           "aGk", "AP9oaQ==", "AP9oaQ", "+/+/", "-_-_", "aG k=",    "aGk=\n", "aGk\x01"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64::decodeStrict(text), qtDecoded(text));
    }
    // Short texts over a few characters, '=' among them, cover the corners the table misses.
    const std::string_view letters = "Az09+/=.";
    QRandomGenerator random(11);
    for (int round = 0; round < 20'000; ++round) {
        std::string text(std::size_t(random.bounded(14)), ' ');
        for (char& c : text) {
            c = letters[std::size_t(random.bounded(int(letters.size())))];
        }
        SCOPED_TRACE(text);
        ASSERT_EQ(base64::decodeStrict(text), qtDecoded(text));
    }
}

// Every length around the three-byte groups encodes as Qt does and decodes back.
TEST(Base64Test, EncodesAsQtDoesAndRoundTrips) {
    QRandomGenerator random(5);
    for (int size = 0; size < 100; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(random.bounded(256));
        }
        SCOPED_TRACE(size);
        std::string text = "prefix";
        base64::appendEncoded(text, bytes);
        EXPECT_EQ(text, "prefix" + bytes.toBase64().toStdString());
        EXPECT_EQ(text.size(), 6 + base64::encodedSize(std::size_t(size)));
        EXPECT_EQ(base64::decodeStrict(std::string_view(text).substr(6)), bytes);
    }
}
