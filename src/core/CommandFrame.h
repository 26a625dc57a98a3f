#pragma once

#include "core/Errors.h"
#include "core/Json.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace brindle {

// Requests to the running program and its answers travel as frames: a 4-byte big-endian length,
// then that many bytes of one compact JSON object.
inline constexpr int kCommandFrameHeaderBytes = 4;

QByteArray encodeCommandFrame(const Json& object);

// Takes the first whole frame off the front of `buffer`; none while it is incomplete. A length
// over `maxBytes` throws FrameTooLarge before anything of its body is kept; a body that is not a
// JSON object throws FormatError.
std::optional<Json> takeCommandFrame(QByteArray& buffer, std::int64_t maxBytes);

class FrameTooLarge : public FormatError {
public:
    using FormatError::FormatError;
};

} // namespace brindle
