#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace brindle {

// The user's one entry that starts the program at login (a desktop entry in the XDG autostart
// folder, a value under the Windows Run key). The entry is a single text value.
class AutoStartEntry {
public:
    virtual ~AutoStartEntry() = default;

    // The entry's current value; none when there is none (or it cannot be read).
    virtual std::optional<QString> read() const = 0;
    virtual void write(const QString& value) = 0;
    virtual void remove() = 0;
    // The value that starts `executable` with no arguments.
    virtual QString wantedFor(const QString& executable) const = 0;
};

// Brings the entry in line with `enabled`: writes the wanted value when the entry differs from it
// (missing included), removes an entry that is there when disabled, and otherwise touches
// nothing. Never throws: a failure is logged as "autostart apply failed: ".
void applyAutoStart(bool enabled, AutoStartEntry& entry, const QString& executable);

// This platform's entry for the current user; `configHome` replaces the user's configuration
// folder (tests).
std::unique_ptr<AutoStartEntry> createPlatformAutoStart(std::optional<QString> configHome = std::nullopt);

} // namespace brindle
