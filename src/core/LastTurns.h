#pragma once

namespace brindle {

// Once the main loop has ended: lets the jobs on Qt's thread pool end, then delivers what is
// still posted to this thread's event loop, and what that posts in turn, up to a bound. Coroutines that
// shutting down resumed (their waits end when their sockets and services go) then run to their end instead of
// being dropped, frames and all, with the application.
void runLastTurns();

} // namespace brindle
