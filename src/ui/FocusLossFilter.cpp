/*
 * Turns show, hide and activation reports into a blurred signal, delaying the verdict on a
 * deactivation that precedes the popup's first activation since it was shown.
 */
#include "ui/FocusLossFilter.h"

namespace brindle {

FocusLossFilter::FocusLossFilter(Clock& clock, QObject* parent) : QObject(parent), _settle(clock) {}

void FocusLossFilter::shown() {
    _visible = true;
    _activeSinceShown = false;
    _settle.stop();
}

void FocusLossFilter::hidden() {
    _visible = false;
    _settle.stop();
}

void FocusLossFilter::activeChanged(bool active) {
    _active = active;
    if (active) {
        _activeSinceShown = _visible;
        _settle.stop();
        return;
    }
    if (!_visible) {
        return;
    }
    if (_activeSinceShown) {
        emit blurred();
        return;
    }
    // Showing, hiding or activating the popup stops this timer.
    _settle.start(kSettle, [this] {
        if (_visible && !_active) {
            emit blurred();
        }
    });
}

} // namespace brindle
