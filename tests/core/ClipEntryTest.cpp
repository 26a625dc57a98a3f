/*
 * Pins down the JSON form, preview text, tombstone copy and equality of a clip entry, and the
 * shape of freshly made ULIDs. The entry tests start from one fixed text entry or from its JSON
 * object, change a field or key, and pass the result through encoding, decoding, preview or
 * copying. The helpers return a new value on each call, so a change made in one test cannot reach
 * another.
 */
#include "core/ClipEntry.h"

#include "core/Errors.h"
#include "core/Ulid.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// The id and hash are fixed whatever the text is, so two entries made here differ only in text and
// byteSize. EqualityIsById relies on that.
ClipEntry textEntry(const QString& text) {
    ClipEntry e;
    e.id = QStringLiteral("01hzzzzzzzzzzzzzzzzzzzzzzz");
    e.hlc = Hlc{42, 4, QStringLiteral("ab")};
    e.type = ClipType::text;
    e.contentHash = QString(64, u'a');
    e.text = text;
    // Counts UTF-8 bytes, not QString's 16-bit units: "hi" gives 2, and a single "é" would give 2
    // as well.
    e.byteSize = text.toUtf8().size();
    return e;
}

Json entryJson() {
    return textEntry(QStringLiteral("hi")).toJson();
}

} // namespace

TEST(ClipEntry, WritesAllTwelveKeysInOrderWithNulls) {
    // Comparing the dumped text rather than parsed objects pins the key order and the written-out
    // nulls along with the values.
    const std::string json = dumpJson(textEntry(QStringLiteral("hi")).toJson());
    EXPECT_EQ(
        json,
        "{\"id\":\"01hzzzzzzzzzzzzzzzzzzzzzzz\",\"hlc\":\"42:4:ab\",\"type\":\"text\",\"contentHash\":\"" +
            std::string(64, 'a') +
            "\",\"text\":\"hi\",\"blobRef\":null,\"byteSize\":2,\"pinned\":false,\"pinnedAt\":null,"
            "\"deleted\":false,\"deletedAt\":null,\"meta\":{}}");
}

TEST(ClipEntry, RoundTripsEveryField) {
    ClipEntry e = textEntry(QStringLiteral("x"));
    // An image entry carries a blobRef and no text, the reverse of the helper's entry, so both
    // optional fields are seen in their other state.
    e.type = ClipType::image;
    e.text.reset();
    e.blobRef = QString(64, u'b') + QStringLiteral(".png");
    e.pinned = true;
    e.pinnedAt = 1234;
    e.deleted = true;
    e.deletedAt = 5678;
    e.meta.insert(QStringLiteral("k"), QStringLiteral("v"));
    const ClipEntry back = ClipEntry::fromJson(e.toJson());
    // The JSON forms are compared because equality of two entries looks at the id alone and would
    // miss a lost field.
    EXPECT_EQ(back.toJson(), e.toJson());
}

TEST(ClipEntry, MetaAbsentOrNullDecodesEmpty) {
    Json json = entryJson();
    json.erase("meta");
    EXPECT_TRUE(ClipEntry::fromJson(json).meta.isEmpty());
    json["meta"] = nullptr;
    EXPECT_TRUE(ClipEntry::fromJson(json).meta.isEmpty());
}

// Each row breaks one rule of the JSON form; decoding must fail with FormatError.
TEST(ClipEntry, RefusesMalformedObjects) {
    // Each function damages the object in place. It gets a fresh one per row, so the failures
    // cannot add up or hide one another.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
        {"missing pinned", [](Json& j) { j.erase("pinned"); }},
        {"null id", [](Json& j) { j["id"] = nullptr; }},
        {"fractional byteSize", [](Json& j) { j["byteSize"] = 2.5; }},
        {"string byteSize", [](Json& j) { j["byteSize"] = "2"; }},
        {"numeric text", [](Json& j) { j["text"] = 5; }},
        {"bad hlc", [](Json& j) { j["hlc"] = "x"; }},
        {"meta array", [](Json& j) { j["meta"] = Json::array(); }},
        {"meta number value",
         [](Json& j) {
             // The inner pair makes this the object {"a":1}, so the row tests a number as a value
             // inside meta, not the shape of meta itself.
             j["meta"] = Json{{"a", 1}};
         }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const auto& [name, breakIt] : cases) {
        Json json = entryJson();
        breakIt(json);
        EXPECT_THROW(ClipEntry::fromJson(json), FormatError) << name;
    }
}

TEST(ClipEntry, UnknownTypeNamesTheType) {
    Json json = entryJson();
    json["type"] = "file";
    try {
        ClipEntry::fromJson(json);
        // Reached only when decoding returned normally, which would otherwise let the test pass
        // without checking the message.
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("unknown clip type: file"));
    }
}

// The limit applies to the collapsed text and the ellipsis comes on top of it: 200 characters stay
// as they are, while 201 become 200 plus one, again 201 in length.
TEST(ClipEntry, PreviewCollapsesWhiteSpaceAndCutsAt200) {
    EXPECT_EQ(textEntry(QString(200, u'x')).preview(), QString(200, u'x'));
    EXPECT_EQ(textEntry(QString(201, u'x')).preview(), QString(200, u'x') + QChar(0x2026));
    EXPECT_EQ(textEntry(QStringLiteral("  a\n\n b\t")).preview(), QStringLiteral("a b"));
    // The ideographic space and the no-break space count as white space too, so the pair shrinks
    // to one plain space.
    EXPECT_EQ(textEntry(QStringLiteral("a\u3000\u00a0b")).preview(), QStringLiteral("a b"));
    // White space removed before counting: 150 words of "ab  " are 150*3-1 characters collapsed.
    EXPECT_EQ(textEntry(QStringLiteral("ab  ").repeated(150)).preview().size(), 201);

    ClipEntry image = textEntry(QString());
    image.type = ClipType::image;
    // The helper stored an empty string; reset makes the text absent, as it is for an image. The
    // preview is then built from byteSize.
    image.text.reset();
    image.byteSize = 1234;
    EXPECT_EQ(image.preview(), QStringLiteral("[图片 1234 bytes]"));
}

// The tombstone sent after a delete keeps what merging needs and none of the content.
TEST(ClipEntry, CopyWithMakesAContentFreeTombstone) {
    ClipEntry pinned = textEntry(QStringLiteral("x"));
    pinned.pinned = true;
    pinned.pinnedAt = 99;
    // The arguments are the new deleted flag and its time. The pin state, hlc and hash come over
    // from the source entry, and the flag decides whether the text does.
    const ClipEntry tomb = pinned.copyWith(true, 500);
    EXPECT_TRUE(tomb.deleted);
    EXPECT_EQ(tomb.deletedAt, 500);
    EXPECT_TRUE(tomb.pinned);
    EXPECT_EQ(tomb.pinnedAt, 99);
    EXPECT_EQ(tomb.hlc, pinned.hlc);
    EXPECT_EQ(tomb.contentHash, pinned.contentHash);
    EXPECT_FALSE(tomb.text);
    EXPECT_EQ(tomb.toJson()["text"], nullptr);
    EXPECT_EQ(pinned.copyWith(false, std::nullopt).text, QStringLiteral("x")) << "a live copy keeps its text";
}

// A peer's tombstone arrives without text, the key missing or null.
TEST(ClipEntry, DecodesATombstoneWithoutText) {
    Json json = textEntry(QStringLiteral("x")).copyWith(true, 500).toJson();
    const ClipEntry withNull = ClipEntry::fromJson(json);
    EXPECT_TRUE(withNull.deleted);
    EXPECT_FALSE(withNull.text);
    json.erase("text");
    const ClipEntry withoutKey = ClipEntry::fromJson(json);
    EXPECT_FALSE(withoutKey.text);
    EXPECT_EQ(withoutKey.deletedAt, 500);
}

TEST(ClipEntry, EqualityIsById) {
    ClipEntry a = textEntry(QStringLiteral("a"));
    ClipEntry b = textEntry(QStringLiteral("b"));
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or hashed containers would keep both as separate keys.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.toString(), QStringLiteral("ClipEntry(01hzzzzzzzzzzzzzzzzzzzzzzz, ClipType.text, ") +
                                a.contentHash + QStringLiteral(")"));
}

TEST(Ulid, IsTwentySixCrockfordCharactersLedByTime) {
    // The class holds 32 characters: the digits and the lower-case letters without i, l, o and u.
    static const QRegularExpression form(QStringLiteral("^[0-9a-hjkmnp-tv-z]{26}$"));
    const QString a = newUlid(1'700'000'000'000);
    const QString b = newUlid(1'700'000'000'000);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // Both ids were made for the same millisecond, so the difference must come from the 16
    // characters after the time prefix.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.left(10), b.left(10)) << "same millisecond, same time prefix";
    // Ids sort as text in time order because the alphabet ascends in code order: 1000 ends its
    // prefix in "0z8" and 2000 in "1yg".
    EXPECT_LT(newUlid(1000), newUlid(2000));
    EXPECT_EQ(newUlid(0).left(10), QStringLiteral("0000000000"));
}
