#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace brindle {

// Wire and file JSON keeps the member order of the tables that define it.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) {
    return text.toStdString();
}
inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Parses exactly one JSON value (white space around it allowed); throws FormatError with the
// parser's message on anything else, trailing bytes included.
Json parseJson(std::string_view text);
// Compact form; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpJson(const Json& json);

// Typed member access for decoders: throw FormatError naming the key when it is missing,
// null or of another JSON type.
QString requireString(const Json& object, const char* key);
std::int64_t requireInt(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::optional<QString> optionalString(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
// A member that counts only when it is text: nothing for a missing member, another type, or a
// value that is not an object. For messages whose fields are skipped rather than refused.
std::optional<QString> textMember(const Json& object, const char* key);

} // namespace brindle
