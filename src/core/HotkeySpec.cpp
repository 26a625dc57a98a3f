/*
 * Turns hotkey text into a spec and back. The parser splits on "+", fills the modifier flags and
 * one main key, and gives the caller's fallback unless the result passes the validity check. For a
 * valid spec, label() writes text that parse() reads back to an equal value.
 */
#include "core/HotkeySpec.h"

#include <QHash>

namespace brindle {

// The list is built once, on first use, and every caller shares that one instance by reference.
const QStringList& HotkeySpec::allowedKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (char c = 'A'; c <= 'Z'; ++c) {
            list << QString(QLatin1Char(c));
        }
        for (int f = 1; f <= 12; ++f) {
            list << QStringLiteral("F%1").arg(f);
        }
        return list;
    }();
    return keys;
}

HotkeySpec HotkeySpec::parse(const QString& text, const HotkeySpec& fallback) {
    QStringList pieces;
    // Empty pieces are dropped, so "Ctrl++A" reads as Ctrl+A.
    for (const QString& piece : text.split(u'+')) {
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty()) {
            pieces << trimmed;
        }
    }
    if (pieces.isEmpty()) {
        return fallback;
    }
    // Every flag starts off because the member defaults would otherwise add Win, Shift and V to
    // whatever the text says.
    HotkeySpec spec{false, false, false, false, QString()};
    for (const QString& piece : pieces) {
        const QString lower = piece.toLower();
        if (lower == u"win" || lower == u"windows" || lower == u"super" || lower == u"meta") {
            spec.win = true;
        } else if (lower == u"ctrl" || lower == u"control") {
            spec.ctrl = true;
        } else if (lower == u"alt" || lower == u"menu") {
            spec.alt = true;
        } else if (lower == u"shift") {
            spec.shift = true;
        } else {
            const QString key = piece.toUpper();
            // A second main key rejects the whole text, even when it repeats the first; a repeated
            // modifier is harmless.
            if (!spec.key.isEmpty() || !allowedKeys().contains(key)) {
                return fallback;
            }
            spec.key = key;
        }
    }
    return spec.isValid() ? spec : fallback;
}

bool HotkeySpec::isValid() const {
    // A bare "F5" fails for want of a modifier, and "ctrl" alone fails because an empty key is not
    // in the list.
    return (win || ctrl || alt || shift) && allowedKeys().contains(key);
}

QString HotkeySpec::label() const {
    QStringList parts;
    if (win) {
        parts << QStringLiteral("Win");
    }
    if (ctrl) {
        parts << QStringLiteral("Ctrl");
    }
    if (alt) {
        parts << QStringLiteral("Alt");
    }
    if (shift) {
        parts << QStringLiteral("Shift");
    }
    parts << key;
    return parts.join(u'+');
}

HotkeySpec HotkeySpec::copyWith(std::optional<bool> newWin, std::optional<bool> newCtrl,
                                std::optional<bool> newAlt, std::optional<bool> newShift,
                                std::optional<QString> newKey) const {
    // The result is not validated, so a caller that clears the last modifier gets a spec for which
    // isValid() is false.
    return HotkeySpec{newWin.value_or(win), newCtrl.value_or(ctrl), newAlt.value_or(alt),
                      newShift.value_or(shift), newKey.value_or(key)};
}

std::size_t qHash(const HotkeySpec& spec, std::size_t seed) {
    return qHashMulti(seed, spec.win, spec.ctrl, spec.alt, spec.shift, spec.key);
}

} // namespace brindle
