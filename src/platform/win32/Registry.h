#pragma once

#include <optional>
#include <string>

namespace brindle {

// The predefined root keys the program reads and writes under.
enum class RegistryRoot { currentUser, localMachine };

// A plain string value (REG_SZ), trimmed of white space; none when it is missing, of another
// type, 512 characters or longer, or cannot be read. Never throws.
std::optional<std::u16string> regReadString(RegistryRoot root, const std::u16string& subKey,
                                            const std::u16string& valueName);

// Sets a REG_SZ value, creating the key when needed. Failures are silent: the caller reads the
// value back when it must know.
void regWriteString(RegistryRoot root, const std::u16string& subKey, const std::u16string& valueName,
                    const std::u16string& data);

// Deletes a value; failures (a missing key or value included) are silent.
void regDeleteValue(RegistryRoot root, const std::u16string& subKey, const std::u16string& valueName);

} // namespace brindle
