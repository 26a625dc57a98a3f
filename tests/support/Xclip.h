#pragma once

#include <QByteArray>
#include <QString>

namespace brindle::test {

// xclip as the other program on the X display. Both throw std::runtime_error when xclip is
// missing or fails, so a test without it fails instead of passing vacuously.

// Copies `data` to the clipboard, offered as `target` (plain text when empty). Returns once
// xclip has handed off to its background owner process.
void xclipCopy(const QByteArray& data, const QString& target = {});

// What the clipboard's owner gives for `target`, on `display` (":N") or this process's display.
QByteArray xclipPaste(const QString& target, const QString& display = {});

} // namespace brindle::test
