#include "state/CapturePipeline.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "state/Registry.h"

#include <QDir>
#include <QPointer>

namespace brindle {

void CapturePipeline::start(bool disabled) {
    _sweepLeftovers();
    if (disabled) {
        logLine(QStringLiteral("capture pipeline disabled (KESTREL_NO_CAPTURE=1)"));
        return;
    }
    _listener = connect(&_registry.clipboardWatcher(), &ClipboardWatcher::captured, this,
                        [this](const ClipCapture& capture) { _ingest(capture); });
}

void CapturePipeline::stop() {
    disconnect(_listener);
}

QCoro::Task<> CapturePipeline::_ingest(ClipCapture capture) {
    try {
        auto storing = store(std::move(capture));
        co_await storing;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("capture pipeline error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::optional<ClipEntry>> CapturePipeline::store(ClipCapture capture) {
    const QPointer<CapturePipeline> self(this);
    std::optional<QString> blobRef;
    // Keeps the image's file until its entry is stored, even if an older entry of the same
    // image is deleted meanwhile.
    BlobStore::Hold held;
    if (capture.type == ClipType::image && capture.bytes) {
        blobRef = capture.contentHash + QStringLiteral(".png");
        held = _registry.blobStore().hold(*blobRef);
        auto saved = _registry.blobStore().save(*blobRef, *capture.bytes);
        co_await saved;
        if (!self) {
            co_return std::nullopt;
        }
    }
    auto added = _registry.repository().addCaptured(capture.type, capture.contentHash, capture.text, blobRef,
                                                    capture.byteSize);
    std::optional<ClipEntry> entry = co_await added;
    if (!self || !entry) {
        co_return entry;
    }
    emit stored(entry->id);
    // A capture made while the sync engine starts reaches peers through the summaries.
    if (SyncService* sync = _registry.startedSyncService()) {
        auto broadcasting = sync->broadcastEntry(*entry);
        co_await broadcasting;
    }
    co_return entry;
}

void CapturePipeline::_sweepLeftovers() {
    // Settings and other files of the data folder are saved on the loop, so no save is
    // under way now: every temporary there was left by a save that was cut off.
    QDir dataDir(_registry.dataDir());
    for (const QString& name : dataDir.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        dataDir.remove(name);
    }
    _registry.blobReclaimer().sweep();
}

} // namespace brindle
