#pragma once

#include "protocol/FrameChannel.h"
#include "protocol/WsBridge.h"

namespace brindle {

// The binary side of a WsBridge. The bridge stays with its owner; this only points at it.
class BridgeFrameChannel final : public FrameChannel {
public:
    explicit BridgeFrameChannel(WsBridge* bridge);

    ReplayBroadcaster<QByteArray>& frames() override { return *_frames; }
    void sendFrame(const QByteArray& frame) override;
    QCoro::Task<> close() override;

private:
    QPointer<WsBridge> _bridge;
    std::shared_ptr<ReplayBroadcaster<QByteArray>> _frames;
};

} // namespace brindle
