/*
 * Converts a chunk message to and from JSON by two routes. The general one goes through a Json
 * object, with fromJson() and toJson(). The fast one works on text: encode() joins the fixed
 * fragments below around the fields, and fromCompactText() matches the same fragments in the same
 * order. A change to a fragment or to the field order therefore affects both writing and fast
 * reading, and must still agree with toJson().
 */
#include "protocol/BlobChunkMessage.h"

#include "core/Errors.h"
#include "protocol/Base64.h"

#include <algorithm>

namespace brindle {
namespace {

// Repeats the name in kType; the two must change together.
constexpr std::string_view kHead = R"({"t":"blob-chunk","ref":")";
constexpr std::string_view kSeq = R"(","seq":)";
constexpr std::string_view kData = R"(,"d":")";
constexpr std::string_view kTail = R"("})";

QByteArray decodeBase64(std::string_view text) {
    std::optional<QByteArray> decoded = base64::decodeStrict(text);
    if (!decoded) {
        throw FormatError(QStringLiteral("\"d\" must be Base64"));
    }
    return std::move(*decoded);
}

// Takes `prefix` off the front of `text`.
bool consume(std::string_view& text, std::string_view prefix) {
    // On a mismatch `text` is left as it was.
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// Takes characters off the front of `text` while `accepted` holds, and yields them.
template <typename Predicate> std::string_view consumeWhile(std::string_view& text, Predicate accepted) {
    std::size_t length = 0;
    while (length < text.size() && accepted(text[length])) {
        ++length;
    }
    const std::string_view taken = text.substr(0, length);
    text.remove_prefix(length);
    return taken;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Printable ASCII that a JSON string holds as it is.
bool isPlainStringChar(char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '+' || c == '/' || c == '=';
}

} // namespace

BlobChunkMessage::BlobChunkMessage(QString ref, std::int64_t seq, QByteArray bytes)
    : ref(std::move(ref)), seq(seq), bytes(std::move(bytes)) {}

BlobChunkMessage BlobChunkMessage::fromJson(const Json& object) {
    QString ref = requireString(object, "ref");
    const std::int64_t seq = requireInt(object, "seq");
    if (!object.contains("d") || !object["d"].is_string()) {
        throw FormatError(QStringLiteral("\"d\" must be a string"));
    }
    return BlobChunkMessage(std::move(ref), seq, decodeBase64(object["d"].get_ref<const std::string&>()));
}

std::optional<BlobChunkMessage> BlobChunkMessage::fromCompactText(std::string_view text) {
    if (!consume(text, kHead)) {
        return std::nullopt;
    }
    // Stops at a quote, a backslash or a non-ASCII byte. A ref with an escape then fails to match
    // the next fragment, and the text goes to the general parser.
    const std::string_view ref = consumeWhile(text, isPlainStringChar);
    if (!consume(text, kSeq)) {
        return std::nullopt;
    }
    // A JSON number without sign, fraction or leading zero, and small enough for any reader.
    const std::string_view seq = consumeWhile(text, isDigit);
    // Fifteen digits stay far below the 64-bit limit, so std::stoll cannot overflow. "0" passes,
    // "07" does not.
    if (seq.empty() || seq.size() > 15 || (seq.size() > 1 && seq.front() == '0')) {
        return std::nullopt;
    }
    if (!consume(text, kData)) {
        return std::nullopt;
    }
    // The tail is matched from the end, so everything before it counts as data. An additional
    // field would bring a quote into that data, which makes the decoder fail and the check below
    // return none.
    if (!text.ends_with(kTail)) {
        return std::nullopt;
    }
    const std::string_view data = text.substr(0, text.size() - kTail.size());
    std::optional<QByteArray> bytes = base64::decodeStrict(data);
    if (!bytes) {
        // Anything but Base64 characters, escapes included, is left to the general parser.
        if (std::find_if_not(data.begin(), data.end(), isBase64Char) != data.end()) {
            return std::nullopt;
        }
        // Reached when the characters are all allowed but misplaced, as in "ab=c"; the general
        // parser could not make that valid either.
        throw FormatError(QStringLiteral("\"d\" must be Base64"));
    }
    // The ref is plain ASCII by now, so Latin-1 conversion keeps it exact.
    return BlobChunkMessage(QString::fromLatin1(ref.data(), qsizetype(ref.size())),
                            std::stoll(std::string(seq)), std::move(*bytes));
}

Json BlobChunkMessage::toJson() const {
    std::string data;
    base64::appendEncoded(data, bytes);
    return Json{{"t", kType}, {"ref", toStd(ref)}, {"seq", seq}, {"d", std::move(data)}};
}

std::string BlobChunkMessage::encode() const {
    // Only the ref needs the JSON writer, which escapes it and adds both quotes.
    const std::string refText = dumpJson(Json(toStd(ref)));
    const std::string seqText = std::to_string(seq);
    std::string text;
    text.reserve(kHead.size() + refText.size() + kSeq.size() + seqText.size() + kData.size() +
                 base64::encodedSize(std::size_t(bytes.size())) + kTail.size());
    // The head's opening quote of "ref" is the first character of the written string.
    text.append(kHead.substr(0, kHead.size() - 1)).append(refText);
    // Skips the fragment's leading quote, as the written ref already ends with its own.
    text.append(kSeq.substr(1)).append(seqText);
    text.append(kData);
    base64::appendEncoded(text, bytes);
    text.append(kTail);
    return text;
}

} // namespace brindle
