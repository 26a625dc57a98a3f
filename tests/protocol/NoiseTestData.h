#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QString>

namespace brindle::test {

// A JSON file of public test vectors (tests/data/vectors).
Json loadTestData(const QString& relativePath);
// A hex member of a test vector as bytes.
QByteArray hexMember(const Json& object, const char* key);

} // namespace brindle::test
