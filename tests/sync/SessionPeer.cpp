/*
 * The constructor does the whole setup: it pairs the peer with the engine, says hello, runs the
 * handshake and waits until the engine lists the peer as synced. The other methods then work on
 * that session and on the list its signal fills.
 */
#include "SessionPeer.h"

#include "support/Await.h"

#include <gtest/gtest.h>

namespace brindle::test {

SessionPeer::SessionPeer(Engine& engine, VirtualClock& clock, QString id)
    : scripted(engine.port(), std::move(id)) {
    engine.paired.upsert(pairedRecord(scripted.id, scripted.keys));
    scripted.send(scripted.hello());
    EXPECT_TRUE(scripted.waitFor("hello"));
    session = scripted.handshake(engine, clock);
    // The slot holds this object's address, so the peer must stay where it was built.
    QObject::connect(session.get(), &SyncSession::messageReceived, session.get(),
                     [this](const ProtocolMessagePtr& message) { received.push_back(message); });
    EXPECT_TRUE(spinUntil([&] {
        const auto peers = engine.service.peers();
        return std::any_of(peers.begin(), peers.end(), [&](const PeerUiState& peer) {
            return peer.peerId == scripted.id && peer.state == PeerState::synced;
        });
    }));
    // The engine opens with its summary; tests start from there.
    EXPECT_TRUE(waitFor("summary"));
}

void SessionPeer::send(ProtocolMessagePtr message) {
    await(session->send(std::move(message)));
}

QStringList SessionPeer::types() const {
    QStringList list;
    for (const ProtocolMessagePtr& message : received) {
        list << QString::fromLatin1(message->type().data(), qsizetype(message->type().size()));
    }
    return list;
}

bool SessionPeer::waitFor(std::string_view t, int count) {
    return spinUntil([&] {
        // Counts from the first message on. The constructor has already seen one summary, so
        // waiting for a further one takes a count of 2.
        return std::count_if(received.begin(), received.end(), [&](const ProtocolMessagePtr& message) {
                   return message->type() == t;
               }) >= count;
    });
}

} // namespace brindle::test
