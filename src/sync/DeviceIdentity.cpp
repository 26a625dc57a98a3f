#include "sync/DeviceIdentity.h"

namespace brindle {

QString DeviceIdentity::pubHex() const {
    return QString::fromLatin1(keys.publicKey.toHex());
}

} // namespace brindle
