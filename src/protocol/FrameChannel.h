#pragma once

#include "protocol/ReplayBroadcaster.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace brindle {

// What a session needs of its transport: frames in, frames out, and a way to hang up.
class FrameChannel {
public:
    virtual ~FrameChannel() = default;

    // Received frames in arrival order; valid as long as the channel exists.
    virtual ReplayBroadcaster<QByteArray>& frames() = 0;
    // Hands one frame to the connection; throws when the connection is closed.
    virtual void sendFrame(const QByteArray& frame) = 0;
    // Closes the underlying connection.
    virtual QCoro::Task<> close() = 0;
};

} // namespace brindle
