// Seeding the local clock from the stored history.
#include "data/ClipRepository.h"

namespace brindle {
namespace {

std::optional<Hlc> newestStamp(SqliteConnection& connection) {
    Statement newest = connection.prepare("SELECT hlc_physical, hlc_counter, hlc_node_id FROM clip_entries "
                                          "ORDER BY hlc_physical DESC, hlc_counter DESC LIMIT 1");
    return newest.step() ? std::optional<Hlc>(Hlc{newest.integer(0), newest.integer(1), newest.text(2)})
                         : std::nullopt;
}

} // namespace

QCoro::Task<> ClipRepository::_seedClock() {
    const QPointer<ClipRepository> self(this);
    auto reading = _database.run(&newestStamp);
    const std::optional<Hlc> newest = co_await reading;
    if (!self) {
        co_return;
    }
    // Every row counts, a peer's too: a merge moves the clock past each entry it stores, and
    // this keeps that true across a restart.
    if (newest) {
        _localClock.observeStored(*newest);
    }
    _clockSeeded = true;
}

} // namespace brindle
