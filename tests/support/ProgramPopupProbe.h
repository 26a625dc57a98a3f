#pragma once

#include <QString>

namespace brindle::test {

// The real program's popup as the X server sees it, asked through xdotool.

// The popup's window id while it is mapped; empty while it is hidden.
QString shownPopup();
QString focusedWindow();
// Whether the popup reaches the state `shown`, with the keyboard focus when shown.
bool waitForPopup(bool shown);

} // namespace brindle::test
