#pragma once

#include "core/ClipCapture.h"
#include "core/ClipEntry.h"

#include <QMetaObject>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brindle {

class Registry;

// Turns each clipboard capture into a stored history entry: the image's PNG goes to the blob
// store, then the repository adds the entry (dropping near-duplicates and trimming).
class CapturePipeline : public QObject {
    Q_OBJECT
public:
    explicit CapturePipeline(Registry& registry, QObject* parent = nullptr)
        : QObject(parent), _registry(registry) {}
    ~CapturePipeline() override { stop(); }

    // Clears away what earlier runs left behind (temporaries of cut-off saves, text in
    // tombstones, images no live entry needs), then listens to the clipboard watcher
    // (creating it), unless `disabled`.
    void start(bool disabled);
    void stop();

    // Stores one capture; failures are logged and end the handling of this capture only.
    QCoro::Task<> _ingest(ClipCapture capture);
    // Stores one capture as _ingest does and yields its entry, or none for a near-duplicate.
    // Throws what failed.
    QCoro::Task<std::optional<ClipEntry>> store(ClipCapture capture);

signals:
    // A capture became a new history entry (the hand-over point for broadcasting).
    void stored(const QString& entryId);

private:
    void _sweepLeftovers();

    Registry& _registry;
    QMetaObject::Connection _listener;
};

} // namespace brindle
