#pragma once

#include "SyncEngines.h"

#include <QStringList>

namespace brindle::test {

// A paired peer that the test scripts at the level of protocol messages: it links to `engine`
// through the real hello and handshake, records every message the engine sends, and sends what
// the test tells it to.
struct SessionPeer {
    SessionPeer(Engine& engine, VirtualClock& clock, QString id = QStringLiteral("peer"));

    void send(ProtocolMessagePtr message);
    // The "t" of every message received so far, in order.
    QStringList types() const;
    // Waits until `count` messages of type `t` have arrived.
    bool waitFor(std::string_view t, int count = 1);
    // The received messages of one kind, in order.
    template <typename Message> std::vector<std::shared_ptr<const Message>> all() const {
        std::vector<std::shared_ptr<const Message>> found;
        for (const ProtocolMessagePtr& message : received) {
            if (auto typed = std::dynamic_pointer_cast<const Message>(message)) {
                found.push_back(typed);
            }
        }
        return found;
    }

    ScriptedPeer scripted;
    std::unique_ptr<SyncSession> session;
    std::vector<ProtocolMessagePtr> received;
};

} // namespace brindle::test
