#include "sync/IdentityStore.h"

#include "protocol/NoiseException.h"
#include "protocol/NoiseKeys.h"

namespace brindle {

QCoro::Task<NoiseKeyPair> IdentityStore::ensureKeys() {
    co_return NoiseKeys::generate();
}

} // namespace brindle
