/*
 * Checks the wire form of the sync protocol's messages: what each kind encodes to, what decoding
 * accepts, and which error bad input raises. Messages are built directly or decoded from JSON
 * text, then compared with literal strings, so member order and spacing count as well as values.
 * Most cases go through the local decodeText helper, while a few hand parsed JSON to
 * ProtocolMessage::decode to compare the two ways in. The tests share no state, and failures are
 * expected as FormatError.
 */
#include "core/ClipEntry.h"
#include "core/Errors.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/ClipPushMessage.h"
#include "protocol/HelloMessage.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncEntriesMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "protocol/SyncSummaryMessage.h"

#include <gtest/gtest.h>

using namespace brindle;

namespace {

ProtocolMessagePtr decodeText(std::string_view text) {
    return ProtocolMessage::decodeText(text);
}

// Turns the outcome into a string, so a test can compare the exact message. Text that decodes
// gives "no error", which then shows up in the failed comparison. Only FormatError is caught;
// another exception type escapes and fails the test.
std::string errorOf(std::string_view text) {
    try {
        decodeText(text);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "no error";
}

// Member order matters here: the "entries" and "clip" cases expect these members back in exactly
// this order.
Json entryJson() {
    return parseJson(R"({"id":"01HX","hlc":"1:0:dev","type":"text","contentHash":"ab","text":"hi"})");
}

} // namespace

// Every kind encodes its members in wire order, "t" first, and decodes back to an equal message.
TEST(ProtocolMessageTest, EncodesInWireOrderAndRoundTrips) {
    struct Case {
        const char* name;
        std::shared_ptr<const ProtocolMessage> message;
        const char* wire;
    };
    // The blob-chunk payload passes its length, 4, because its first byte is zero and would
    // otherwise end the C string. Its bytes 00 ff 68 69 become "AP9oaQ==" in base64. Of the two
    // blob-start cases, the three-argument one shows the default kind "png" and no "off", while
    // the other sets both and writes "off":5.
    const Case cases[] = {
        {"hello", std::make_shared<HelloMessage>("dev-1", "Desk", 1),
         R"({"t":"hello","id":"dev-1","nm":"Desk","v":1})"},
        {"summary", std::make_shared<SyncSummaryMessage>(QStringList{"a", "b"}, QStringList{"c"}),
         R"({"t":"summary","live":["a","b"],"tomb":["c"]})"},
        {"empty summary", std::make_shared<SyncSummaryMessage>(QStringList{}, QStringList{}),
         R"({"t":"summary","live":[],"tomb":[]})"},
        {"request", std::make_shared<SyncRequestMessage>(QStringList{"x"}), R"({"t":"request","ids":["x"]})"},
        {"entries", std::make_shared<SyncEntriesMessage>(std::vector<Json>{entryJson(), entryJson()}),
         R"({"t":"entries","es":[{"id":"01HX","hlc":"1:0:dev","type":"text","contentHash":"ab","text":"hi"},)"
         R"({"id":"01HX","hlc":"1:0:dev","type":"text","contentHash":"ab","text":"hi"}]})"},
        {"done", SyncDoneMessage::instance(), R"({"t":"done"})"},
        {"clip", std::make_shared<ClipPushMessage>(entryJson()),
         R"({"t":"clip","e":{"id":"01HX","hlc":"1:0:dev","type":"text","contentHash":"ab","text":"hi"}})"},
        {"blob-start", std::make_shared<BlobStartMessage>("r1", "ff", 10),
         R"({"t":"blob-start","ref":"r1","sha":"ff","size":10,"k":"png"})"},
        {"blob-start resumed", std::make_shared<BlobStartMessage>("r1", "ff", 10, "apk", 5),
         R"({"t":"blob-start","ref":"r1","sha":"ff","size":10,"k":"apk","off":5})"},
        {"blob-chunk", std::make_shared<BlobChunkMessage>("r1", 3, QByteArray("\x00\xffhi", 4)),
         R"({"t":"blob-chunk","ref":"r1","seq":3,"d":"AP9oaQ=="})"},
        {"blob-end", std::make_shared<BlobEndMessage>("r1"), R"({"t":"blob-end","ref":"r1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literal pins the format itself. A round trip alone would still pass if the encoder
        // and decoder agreed on the same wrong member name.
        EXPECT_EQ(c.message->encode(), c.wire);
        const ProtocolMessagePtr decoded = decodeText(c.message->encode());
        EXPECT_EQ(decoded->type(), c.message->type());
        // Compares the messages by value, through the dereferenced pointers, since a decoded
        // message is normally a different object from the one encoded.
        EXPECT_TRUE(*decoded == *c.message);
    }
}

// Optional blob-start members take their defaults, and an offset of 0 is never written back.
TEST(ProtocolMessageTest, BlobStartDefaultsAndOffsetOmission) {
    // The cast gives null if the text decoded to another kind, so the assertion has to come before
    // the members are read.
    auto plain = std::dynamic_pointer_cast<const BlobStartMessage>(
        decodeText(R"({"t":"blob-start","ref":"r","sha":"s","size":4})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, "png");
    EXPECT_EQ(plain->offset, 0);
    // The two defaults are treated differently on writing: "k" is spelled out although the input
    // lacked it, while the zero offset is left out.
    EXPECT_EQ(plain->encode(), R"({"t":"blob-start","ref":"r","sha":"s","size":4,"k":"png"})");

    // An explicit null counts as a missing member, for "k" and "off" alike.
    auto nulls = std::dynamic_pointer_cast<const BlobStartMessage>(
        decodeText(R"({"t":"blob-start","ref":"r","sha":"s","size":4,"k":null,"off":null})"));
    EXPECT_EQ(nulls->kind, "png");
    EXPECT_EQ(nulls->offset, 0);

    EXPECT_EQ(decodeText(R"({"t":"blob-start","ref":"r","sha":"s","size":4,"k":"apk","off":0})")->encode(),
              R"({"t":"blob-start","ref":"r","sha":"s","size":4,"k":"apk"})");
    // "off" comes before "t" in the input, yet is read correctly and written back in its usual
    // last place.
    EXPECT_EQ(decodeText(R"({"off":5,"t":"blob-start","ref":"r","sha":"s","size":4})")->encode(),
              R"({"t":"blob-start","ref":"r","sha":"s","size":4,"k":"png","off":5})");
}

// "done" ignores everything else and is always the one shared instance.
TEST(ProtocolMessageTest, DoneIsShared) {
    // Compares pointers, not contents, so an equal but separate message would fail here.
    EXPECT_EQ(decodeText(R"({"t":"done","extra":[1,2],"v":"x"})"), SyncDoneMessage::instance());
    EXPECT_EQ(decodeText(R"({"t":"done"})"), SyncDoneMessage::instance());
}

// A deletion spreads as a content-free tombstone: both messages that carry entries take one
// without "text" (the key missing or null), and it reads back as a tombstone without text.
TEST(ProtocolMessageTest, CarriesTombstonesWithoutText) {
    // The clip is encoded back and compared with this exact text at the end of the test, so the
    // member order must stay as it is.
    const std::string tomb = R"({"id":"01HX","hlc":"1:0:dev","type":"text","contentHash":"ab","byteSize":2,)"
                             R"("pinned":false,"deleted":true,"deletedAt":5})";
    const std::string tombNull =
        R"({"id":"01HY","hlc":"2:0:dev","type":"text","contentHash":"ab","text":null,)"
        R"("byteSize":2,"pinned":true,"deleted":true,"deletedAt":6})";
    auto clip =
        std::dynamic_pointer_cast<const ClipPushMessage>(decodeText(R"({"t":"clip","e":)" + tomb + "}"));
    ASSERT_TRUE(clip);
    auto entries = std::dynamic_pointer_cast<const SyncEntriesMessage>(
        decodeText(R"({"t":"entries","es":[)" + tomb + "," + tombNull + "]}"));
    ASSERT_TRUE(entries);
    // Must stop the test on a mismatch, because the loop below indexes both elements.
    ASSERT_EQ(entries->entries.size(), 2u);
    for (const Json& object : {clip->entry, entries->entries[0], entries->entries[1]}) {
        const ClipEntry entry = ClipEntry::fromJson(object);
        EXPECT_TRUE(entry.deleted);
        EXPECT_FALSE(entry.text);
        EXPECT_EQ(entry.contentHash, "ab");
    }
    // The entry passes through unchanged: no "text" member, not even a null one, is added on the
    // way out.
    EXPECT_EQ(ClipPushMessage(clip->entry).encode(), R"({"t":"clip","e":)" + tomb + "}");
}

// Members outside the table are ignored.
TEST(ProtocolMessageTest, IgnoresUnknownMembers) {
    auto hello = std::dynamic_pointer_cast<const HelloMessage>(
        decodeText(R"({"t":"hello","zz":true,"id":"d","nm":"","v":1})"));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->encode(), R"({"t":"hello","id":"d","nm":"","v":1})");
}

// Unknown kinds, missing members and wrongly typed members all fail, with no partial message.
TEST(ProtocolMessageTest, RejectsMalformedMessages) {
    EXPECT_EQ(errorOf(R"({"t":"nope"})"), "unknown protocol message type: nope");
    // A missing "t" and a null one give the same message, and a number is shown as its JSON text.
    EXPECT_EQ(errorOf(R"({"id":"x"})"), "unknown protocol message type: null");
    EXPECT_EQ(errorOf(R"({"t":null})"), "unknown protocol message type: null");
    EXPECT_EQ(errorOf(R"({"t":7})"), "unknown protocol message type: 7");
    // The other members are valid for a hello, so the capital letter alone causes the refusal:
    // kind names are case-sensitive.
    EXPECT_EQ(errorOf(R"({"t":"Hello","id":"d","nm":"n","v":1})"), "unknown protocol message type: Hello");

    // Optional members are still type-checked when present, as with "k":3 and "off":"5". One bad
    // element spoils a whole list, as in ["a",1] or [{}, "x"].
    const char* malformed[] = {
        R"({"t":"hello","id":"d","nm":"n","v":"1"})",
        R"({"t":"hello","id":"d","nm":"n","v":1.5})",
        R"({"t":"hello","id":"d","v":1})",
        R"({"t":"hello","id":null,"nm":"n","v":1})",
        R"({"t":"summary","live":[]})",
        R"({"t":"summary","live":["a",1],"tomb":[]})",
        R"({"t":"summary","live":"a","tomb":[]})",
        R"({"t":"request","ids":[null]})",
        R"({"t":"entries","es":[{}, "x"]})",
        R"({"t":"entries"})",
        R"({"t":"clip","e":[]})",
        R"({"t":"clip"})",
        R"({"t":"blob-start","ref":"r","sha":"s"})",
        R"({"t":"blob-start","ref":"r","sha":"s","size":1,"k":3})",
        R"({"t":"blob-start","ref":"r","sha":"s","size":1,"off":"5"})",
        R"({"t":"blob-chunk","ref":"r","seq":0})",
        R"({"t":"blob-chunk","ref":"r","seq":0,"d":"not base64!"})",
        R"({"t":"blob-chunk","ref":"r","seq":"0","d":""})",
        R"({"t":"blob-end"})",
        R"({"t":"blob-end","ref":5})",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeText(text), FormatError);
    }
    // The array is valid JSON, so it is refused for its shape, both as a parsed value and as text.
    EXPECT_THROW(ProtocolMessage::decode(parseJson("[1]")), FormatError);
    EXPECT_THROW(decodeText("[1]"), FormatError);
}

// Blob chunks have a reader and a writer of their own, for speed: whatever text they take or
// write means what it means to the general JSON reader and writer.
TEST(ProtocolMessageTest, BlobChunksReadAndWrittenDirectlyAgreeWithJson) {
    // The first two texts have the plain layout; the rest each depart from it, by an escape, a
    // space, another member order, an extra member, an unusual number, missing padding or trailing
    // characters. The test doesn't say which are acceptable, only that both readers agree. The
    // 19-digit seq still fits a signed 64-bit integer, whose maximum is 9223372036854775807.
    const char* texts[] = {
        R"({"t":"blob-chunk","ref":"ab12.png","seq":0,"d":""})",
        R"({"t":"blob-chunk","ref":"r","seq":123456789012345,"d":"AP9oaQ=="})",
        R"({"t":"blob-chunk","ref":"r\"1","seq":1,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"caf\u00e9","seq":1,"d":"aGk="})",
        R"({"t":"blob-chunk", "ref":"r","seq":1,"d":"aGk="})",
        R"({"ref":"r","t":"blob-chunk","seq":1,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"r","seq":1,"d":"aGk=","x":1})",
        R"({"t":"blob-chunk","ref":"r","seq":1.0,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"r","seq":1234567890123456789,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"r","seq":01,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"r","seq":-1,"d":"aGk="})",
        R"({"t":"blob-chunk","ref":"r","seq":1,"d":"aGk"})",
        R"({"t":"blob-chunk","ref":"r","seq":1,"d":"aGk="} )",
        R"({"t":"blob-chunk","ref":"r","seq":1,"d":"aGk="}x)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Each outcome becomes one string, either the re-encoded message or "error: " plus the
        // reason. Both readers must therefore fail on the same texts and with the same wording.
        std::string generalResult;
        try {
            generalResult = ProtocolMessage::decode(parseJson(text))->encode();
        } catch (const FormatError& e) {
            generalResult = std::string("error: ") + e.what();
        }
        std::string directResult;
        try {
            directResult = decodeText(text)->encode();
        } catch (const FormatError& e) {
            directResult = std::string("error: ") + e.what();
        }
        EXPECT_EQ(directResult, generalResult);
    }
    // The refs cover plain text, characters JSON must escape (quote, backslash, newline) and a
    // non-ASCII letter.
    for (const QString& ref :
         {QStringLiteral("plain.png"), QStringLiteral("q\"uote\\"), QStringLiteral("caf\u00e9\n")}) {
        const BlobChunkMessage chunk(ref, 7, QByteArray("bytes"));
        // Demands identical text, not just equivalent JSON, so a change to dumpJson's escaping or
        // spacing must be matched in the chunk's encode.
        EXPECT_EQ(chunk.encode(), dumpJson(chunk.toJson()));
    }
}

// Messages of different kinds never compare equal, even when both have no members beyond "t".
TEST(ProtocolMessageTest, EqualityNeedsSameKindAndMembers) {
    EXPECT_FALSE(BlobEndMessage("r") == BlobEndMessage("s"));
    EXPECT_TRUE(BlobEndMessage("r") == BlobEndMessage("r"));
    // Every list is empty on both sides, which leaves the kind as the difference that must decide.
    EXPECT_FALSE(SyncRequestMessage({}) == SyncSummaryMessage({}, {}));
}
