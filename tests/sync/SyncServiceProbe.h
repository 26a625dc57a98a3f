#pragma once

#include "sync/SyncService_p.h"

namespace brindle {

// What tests look at inside a sync engine: its links and their transfer state.
struct SyncServiceProbe {
    static const std::vector<SyncService::ConnPtr>& conns(SyncService& service) { return service._conns; }
    static std::size_t incoming(const SyncService& service) { return service._incoming.size(); }
    static std::size_t blobSends(const SyncService& service) { return service._blobSends.size(); }
    // Ends the link's session without the engine hearing of it, as when a link dies between two
    // turns of the event loop.
    static void breakUnnoticed(SyncService::Conn& conn) {
        for (const auto& connection : conn.sessionSub + conn.controlSub) {
            QObject::disconnect(connection);
        }
        conn.session->close();
    }
    static QCoro::Task<> serveApk(SyncService& service, SyncService::ConnPtr conn, std::int64_t offset) {
        return service._serveApk(std::move(conn), offset);
    }
    static QCoro::Task<> sendBlob(SyncService& service, SyncService::ConnPtr conn, QString ref) {
        return service._sendBlob(std::move(conn), std::move(ref));
    }
};

} // namespace brindle
