#pragma once

#include "core/Errors.h"

namespace brindle {

// Every failure of the handshake, the transport and the session set-up.
class NoiseException : public Error {
public:
    using Error::Error;
    QString toString() const { return QStringLiteral("NoiseException: ") + message(); }
};

} // namespace brindle
