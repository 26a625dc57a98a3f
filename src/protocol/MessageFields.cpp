/*
 * Reads typed members out of a JSON object and builds JSON arrays for writing. The readers check
 * the object, then the member, then its elements, and throw FormatError at the first mismatch, so
 * a caller gets a complete value or none.
 */
#include "protocol/MessageFields.h"

#include "core/Errors.h"

namespace brindle::messageFields {
namespace {

// The result refers into `object`, so it is valid only while that object lives unchanged.
const Json& requireArray(const Json& object, const char* key) {
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("expected a JSON object"));
    }
    const auto it = object.find(key);
    // A missing key must be ruled out first, because end() may not be dereferenced.
    if (it == object.end() || !it->is_array()) {
        throw FormatError(QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key)));
    }
    return *it;
}

[[noreturn]] void wrongElement(const char* key, const char* expected) {
    throw FormatError(
        QStringLiteral("elements of \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

} // namespace

QStringList requireStringArray(const Json& object, const char* key) {
    const Json& array = requireArray(object, key);
    QStringList strings;
    strings.reserve(static_cast<qsizetype>(array.size()));
    // An empty array gives an empty list; in ["a", 7] the 7 throws and the "a" already read is
    // dropped.
    for (const Json& element : array) {
        if (!element.is_string()) {
            wrongElement(key, "strings");
        }
        strings.append(fromStd(element.get_ref<const std::string&>()));
    }
    return strings;
}

std::vector<Json> requireObjectArray(const Json& object, const char* key) {
    const Json& array = requireArray(object, key);
    std::vector<Json> objects;
    objects.reserve(array.size());
    for (const Json& element : array) {
        if (!element.is_object()) {
            wrongElement(key, "objects");
        }
        objects.push_back(element);
    }
    return objects;
}

// Returns a copy, so the result may outlive `object`.
Json requireObject(const Json& object, const char* key) {
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("expected a JSON object"));
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        throw FormatError(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
    }
    return *it;
}

Json toJsonArray(const QStringList& strings) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json array = Json::array();
    for (const QString& s : strings) {
        array.push_back(toStd(s));
    }
    return array;
}

Json toJsonArray(const std::vector<Json>& objects) {
    Json array = Json::array();
    for (const Json& o : objects) {
        array.push_back(o);
    }
    return array;
}

} // namespace brindle::messageFields
