/*
 * Builds the exception's message, such as "OpenClipboard failed (error 5)", and keeps the code.
 */
#include "platform/win32/Win32Error.h"

namespace brindle {

Win32Error::Win32Error(const std::string& call, unsigned long code)
    : std::runtime_error(call + " failed (error " + std::to_string(code) + ")"), _code(code) {}

} // namespace brindle
