#pragma once

#include <QString>
#include <functional>

namespace brindle {

class BlobStore;
class ClipRepository;
class ClipboardWatcher;

// What the sync engine keeps in step with its peers: the history, the image files, and the
// clipboard that fresh content from a peer goes to.
struct SyncContent {
    ClipRepository& repository;
    BlobStore& blobs;
    ClipboardWatcher& watcher;
    // Called with the name of every image file saved from a peer, so image views re-read it.
    std::function<void(const QString& ref)> onBlobSaved;
};

} // namespace brindle
