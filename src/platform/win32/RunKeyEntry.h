#pragma once

#include "platform/win32/Registry.h"

#include <optional>
#include <string>

namespace brindle {

// The program's value under the current user's Run key, which starts it at login: the quoted
// path of the executable, no arguments. Tests name a key of their own.
class RunKeyEntry {
public:
    static constexpr char16_t runKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr char16_t valueName[] = u"Brindle";

    explicit RunKeyEntry(std::u16string subKey = runKey) : _subKey(std::move(subKey)) {}

    std::optional<std::u16string> read() const {
        return regReadString(RegistryRoot::currentUser, _subKey, valueName);
    }
    void write(const std::u16string& value) {
        regWriteString(RegistryRoot::currentUser, _subKey, valueName, value);
    }
    void remove() { regDeleteValue(RegistryRoot::currentUser, _subKey, valueName); }
    std::u16string wantedFor(const std::u16string& executable) const { return u"\"" + executable + u"\""; }

private:
    std::u16string _subKey;
};

} // namespace brindle
