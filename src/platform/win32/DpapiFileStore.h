#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// Secrets sealed for the current Windows user with the data-protection API, one file per name
// in a folder: only this user on this computer can open them again.
class DpapiFileStore {
public:
    explicit DpapiFileStore(std::u16string folder) : _folder(std::move(folder)) {}

    // The secret stored under `name`; none when there is none. Throws Win32Error when the file
    // cannot be read or opened for this user.
    std::optional<std::string> read(const std::string& name) const;
    // Seals `value` and stores it under `name`, replacing the earlier one. Throws Win32Error.
    void write(const std::string& name, std::string_view value) const;

    // The file that holds `name`.
    std::u16string pathOf(const std::string& name) const;

private:
    std::u16string _folder;
};

} // namespace brindle
