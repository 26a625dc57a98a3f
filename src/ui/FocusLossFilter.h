#pragma once

#include "core/Clock.h"

#include <QObject>

namespace brindle {

// Tells the popup's real losses of focus from the late news of its own hide. The platform reports
// a deactivation only after a short wait for the focus to land on another of our windows, so when
// the popup is hidden and shown again within that wait, the hide's deactivation can arrive while
// the popup is back on screen, just before its new activation. A deactivation is therefore a blur
// at once only when the popup has been active since it was shown; before that, it is one only if
// the popup is still inactive once the focus has had time to settle.
class FocusLossFilter : public QObject {
    Q_OBJECT
public:
    // Longer than the platform's own wait, with room for a loaded machine.
    static constexpr Millis kSettle{250};

    explicit FocusLossFilter(Clock& clock, QObject* parent = nullptr);

    void shown();
    void hidden();
    void activeChanged(bool active);

signals:
    void blurred();

private:
    ClockTimer _settle;
    bool _visible = false;
    bool _active = false;
    bool _activeSinceShown = false;
};

} // namespace brindle
