/*
 * Setters store before they emit, so a slot reading value() sees the new value; setting an equal
 * value emits nothing.
 */
#include "state/Observables.h"

namespace brindle {

int BlobRevisionNotifier::bump() {
    ++_value;
    emit changed();
    return _value;
}

void HistoryQueryNotifier::setValue(const QString& value) {
    if (value != _value) {
        _value = value;
        emit changed();
    }
}

void PanelPageNotifier::setValue(Page value) {
    if (value != _value) {
        _value = value;
        emit changed();
    }
}

} // namespace brindle
