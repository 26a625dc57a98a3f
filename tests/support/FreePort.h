#pragma once

#include <QtGlobal>

namespace brindle::test {

// A loopback port that nothing listens on right now.
quint16 freePort();

} // namespace brindle::test
