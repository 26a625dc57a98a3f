/*
 * Queries the X server by running xdotool afresh for each question, and polls until the popup is
 * in the wanted state.
 */
#include "support/ProgramPopupProbe.h"

#include "support/Await.h"
#include "support/RunningProgram.h"

namespace brindle::test {

QString shownPopup() {
    const ToolResult found = runToolForResult(QStringLiteral("xdotool"),
                                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("^Brindle$")});
    // A failed search is read as a hidden popup.
    return found.exitCode == 0 ? QString::fromLatin1(found.output).trimmed() : QString();
}

QString focusedWindow() {
    return QString::fromLatin1(
               runToolForResult(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).output)
        .trimmed();
}

bool waitForPopup(bool shown) {
    return spinUntil([shown] {
        const QString popup = shownPopup();
        // Being visible is not enough: the focused window's id must equal the popup's, compared as
        // text, which is why both are trimmed.
        return shown ? !popup.isEmpty() && focusedWindow() == popup : popup.isEmpty();
    });
}

} // namespace brindle::test
