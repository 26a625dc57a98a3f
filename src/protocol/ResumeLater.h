#pragma once

#include <coroutine>

namespace brindle {

// Resumes `handle` from the event loop. Waits that end inside a signal emission (a socket's
// message, a timer) resume this way, so the awaiting code never runs inside someone else's
// emission, where closing or deleting the emitter would pull the ground from under it.
void resumeLater(std::coroutine_handle<> handle);

} // namespace brindle
