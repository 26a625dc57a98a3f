#pragma once

#include "core/ClipEntry.h"

#include <QString>

namespace brindle {

// The main text of an entry's row: "[Image N bytes]" for an image, else the preview, or
// "(empty)" when that is empty.
QString entryMainText(const ClipEntry& entry);

} // namespace brindle
