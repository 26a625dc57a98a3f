#pragma once

#include "core/ClipEntry.h"
#include "core/Json.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"

#include <qcoro/qcorotask.h>

namespace brindle {

// The history as scripts read it, answered alike by the running program and, when none runs,
// from the database opened for reading: the popup's list and search, and entries named by their
// place in the popup's list or by their ID. Answers are JSON objects with "ok" true.
class HistoryCommands {
public:
    // As many entries as the popup lists at most.
    static constexpr int kMaxListed = HistorySelect::kLimit;
    static constexpr int kDefaultListed = 20;

    HistoryCommands(ClipRepository& repository, BlobStore& blobs) : _repository(repository), _blobs(blobs) {}

    // {"query": text or null, "limit": n}: the first n entries of the popup's list for that
    // search, as "entries".
    QCoro::Task<Json> list(Json request);
    // {"entry": place or ID}: the whole entry as "entry" and, for an image whose file is there,
    // its PNG in base 64 as "png".
    QCoro::Task<Json> get(Json request);
    // The live entry that `ref` names: its place (from 1) in the popup's unfiltered list, or
    // its ID. Throws Error when there is none.
    QCoro::Task<ClipEntry> entry(QString ref);

    // The entry reference of a request; throws FormatError when it has none.
    static QString entryRef(const Json& request);

private:
    ClipRepository& _repository;
    BlobStore& _blobs;
};

} // namespace brindle
