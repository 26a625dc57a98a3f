#pragma once

#include "core/ClipEntry.h"

#include <qcoro/qcorotask.h>

namespace brindle {

class Registry;

// What the history panel's buttons do to one entry.
class HistoryActions {
public:
    explicit HistoryActions(Registry& registry) : _registry(registry) {}

    // Puts the entry back on the clipboard without capturing it again. An image whose blob
    // file is missing writes nothing and is logged; a copy whose registry is disposed while
    // the image is read stops there. Throws when the clipboard refuses the write.
    QCoro::Task<> copy(ClipEntry entry);
    // Marks the entry deleted; the deletion then spreads to peers.
    QCoro::Task<> remove(ClipEntry entry);
    QCoro::Task<> togglePin(ClipEntry entry);

private:
    Registry& _registry;
};

} // namespace brindle
