#include "protocol/BridgeFrameChannel.h"

#include "core/Errors.h"

namespace brindle {

BridgeFrameChannel::BridgeFrameChannel(WsBridge* bridge) : _bridge(bridge), _frames(bridge->frames()) {}

void BridgeFrameChannel::sendFrame(const QByteArray& frame) {
    if (!_bridge) {
        throw Error(QStringLiteral("connection closed"));
    }
    _bridge->sendFrame(frame);
}

QCoro::Task<> BridgeFrameChannel::close() {
    // Nothing of this object is touched after the wait: its session may be gone by then.
    QPointer<WsBridge> bridge = _bridge;
    if (bridge) {
        co_await bridge->close();
    }
}

} // namespace brindle
