#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brindle {

// The global hotkey: modifiers plus one main key from allowedKeys().
struct HotkeySpec {
    bool win = true;
    bool ctrl = false;
    bool alt = false;
    bool shift = true;
    QString key = QStringLiteral("V");

    // "A".."Z" then "F1".."F12": the keys a hotkey may use, in the selector's order.
    static const QStringList& allowedKeys();

    // Reads texts such as "ctrl + alt + F5"; anything it cannot read gives `fallback`.
    static HotkeySpec parse(const QString& text, const HotkeySpec& fallback);

    bool isValid() const;
    // "Win+Ctrl+Alt+Shift+Key", modifiers always in this order.
    QString label() const;
    QString toString() const { return label(); }

    HotkeySpec copyWith(std::optional<bool> win, std::optional<bool> ctrl, std::optional<bool> alt,
                        std::optional<bool> shift, std::optional<QString> key) const;

    bool operator==(const HotkeySpec&) const = default;
};

std::size_t qHash(const HotkeySpec& spec, std::size_t seed = 0);

} // namespace brindle
