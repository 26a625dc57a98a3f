#include "state/HistoryActions.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "platform/ClipboardWrites.h"
#include "state/Registry.h"

namespace brindle {

QCoro::Task<> HistoryActions::copy(ClipEntry entry) {
    // Quit may dispose of the registry, or destroy it with this object, while the image is
    // read: after that read only what these guards still hold is touched.
    const QPointer<Registry> registry(&_registry);
    const QPointer<ClipboardWatcher> watcher(&_registry.clipboardWatcher());
    const QPointer<ClipboardBackend> backend = watcher->clipboardBackend();
    if (!backend) {
        throw Error(QStringLiteral("no clipboard to write to"));
    }
    if (entry.type == ClipType::image) {
        if (!entry.blobRef) {
            co_return;
        }
        auto read = _registry.blobStore().read(*entry.blobRef);
        const std::optional<QByteArray> png = co_await read;
        if (!registry || !watcher || !backend) {
            co_return;
        }
        if (!png) {
            logLine(QStringLiteral("copy skipped: the image file of entry %1 is missing").arg(entry.id));
            co_return;
        }
        watcher->suppressNext();
        auto written = writeImageToClipboard(backend, &registry->clock(), *png);
        co_await written;
        co_return;
    }
    if (entry.text) {
        writeOwnText(*watcher, *entry.text);
    }
}

QCoro::Task<> HistoryActions::remove(ClipEntry entry) {
    const QPointer<Registry> registry(&_registry);
    auto deleting = _registry.repository().softDelete(entry.id);
    const std::int64_t deleted = co_await deleting;
    if (!registry || deleted == 0) {
        co_return;
    }
    // Peers learn of a deletion only from this push: their summaries leave known entries alone.
    auto reading = registry->repository().byId(entry.id);
    const std::optional<ClipEntry> tombstone = co_await reading;
    SyncService* sync = registry ? registry->startedSyncService() : nullptr;
    if (sync && tombstone) {
        auto broadcasting = sync->broadcastEntry(*tombstone);
        co_await broadcasting;
    }
}

QCoro::Task<> HistoryActions::togglePin(ClipEntry entry) {
    auto pinned = _registry.repository().setPinned(entry.id, !entry.pinned);
    co_await pinned;
}

} // namespace brindle
