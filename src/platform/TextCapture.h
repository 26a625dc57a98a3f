#pragma once

#include "core/ClipCapture.h"
#include "core/ClipLimits.h"

namespace brindle {

// A copied text as it becomes a capture. Throws SkippedChange when it is over the size limit.
ClipCapture textCapture(const QString& text, const ClipLimits& limits);

} // namespace brindle
