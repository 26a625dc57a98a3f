#pragma once

#include "core/Json.h"

#include <QStringList>
#include <vector>

// Member readers and writers shared by the protocol messages.
namespace brindle::messageFields {

QStringList requireStringArray(const Json& object, const char* key);
// Each element must be a JSON object; the objects are kept as they came.
std::vector<Json> requireObjectArray(const Json& object, const char* key);
Json requireObject(const Json& object, const char* key);

Json toJsonArray(const QStringList& strings);
Json toJsonArray(const std::vector<Json>& objects);

} // namespace brindle::messageFields
