#pragma once

namespace brindle {

// The one rule that brings an autostart entry in line with the setting: write the wanted value
// when the entry differs from it (missing included), remove an entry that is there when
// disabled, and otherwise touch nothing. Free of any toolkit, so the Win32 layer applies the
// same rule to its Run key. `Entry` offers read() (an optional text), write(text), remove()
// and wantedFor(executable).
template <typename Entry, typename Text>
void applyAutoStartRule(bool enabled, Entry& entry, const Text& executable) {
    const auto current = entry.read();
    if (enabled) {
        const auto wanted = entry.wantedFor(executable);
        if (current != wanted) {
            entry.write(wanted);
        }
    } else if (current && current->size() != 0) {
        entry.remove();
    }
}

} // namespace brindle
