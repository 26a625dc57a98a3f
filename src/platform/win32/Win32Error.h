#pragma once

#include <stdexcept>
#include <string>

namespace brindle {

// A Win32 call that failed: its name and the system's error code.
class Win32Error : public std::runtime_error {
public:
    Win32Error(const std::string& call, unsigned long code);

    unsigned long code() const { return _code; }

private:
    unsigned long _code;
};

} // namespace brindle
