/*
 * Wraps the JSON library so that text it cannot parse and members of the wrong kind surface as
 * FormatError. The required and optional readers share one lookup that treats a null member like
 * an absent one, then check the JSON type before converting. textMember stands apart: it skips
 * what does not fit instead of throwing.
 */
#include "core/Json.h"

#include "core/Errors.h"

namespace brindle {
namespace {

// The pointer refers into `object`, so it holds only while that object lives and is not changed.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("expected a JSON object"));
    }
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Being noreturn, it lets each reader go straight on to the conversion after its type check.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw FormatError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw FormatError(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    }
    return *value;
}

} // namespace

Json parseJson(std::string_view text) {
    // The parser takes a NUL byte for the end of the input and would accept whatever follows
    // it; JSON text never holds one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw FormatError(QStringLiteral("NUL byte at offset %1").arg(nul));
    }
    try {
        // The library's own exceptions stop here, so callers need to catch only FormatError.
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
}

std::string dumpJson(const Json& json) {
    // An indent of -1 puts everything on one line; the library's default error handler would throw
    // on invalid UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString requireString(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) {
        wrongType(key, "a string");
    }
    return fromStd(value.get<std::string>());
}

std::int64_t requireInt(const Json& object, const char* key) {
    const Json& value = required(object, key);
    // The test looks at how the number was written: 5 passes, while 5.0 is a floating-point value
    // and is refused.
    if (!value.is_number_integer()) {
        wrongType(key, "an integer");
    }
    return value.get<std::int64_t>();
}

bool requireBool(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_boolean()) {
        wrongType(key, "a boolean");
    }
    return value.get<bool>();
}

std::optional<QString> optionalString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        // Missing and null both give nothing, whereas an empty string is still a value.
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "a string or null");
    }
    return fromStd(value->get<std::string>());
}

std::optional<QString> textMember(const Json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return fromStd(it->get<std::string>());
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number_integer()) {
        wrongType(key, "an integer or null");
    }
    return value->get<std::int64_t>();
}

} // namespace brindle
