#pragma once

#include <QString>

namespace brindle {

// Whether `remote` is a later version than `local`. Both read the same lenient way: trimmed,
// lower-cased, the first "v" dropped, anything from "+" on ignored, dot-separated numbers with
// a piece that is not a number counting as 0, missing pieces as 0 ("1.7-beta" reads as 1.0).
bool isVersionNewer(const QString& remote, const QString& local);

} // namespace brindle
