#pragma once

#include "core/ClipEntry.h"
#include "core/ClipLimits.h"
#include "core/Errors.h"

#include <QStringList>
#include <vector>

namespace brindle {

// A peer sent more, or something else, than any honest peer sends: its connection is dropped.
// The message names the bound, never the content.
class PeerBoundError : public Error {
public:
    using Error::Error;
};

// Checks on what a synced peer sends, made before anything of it is stored.
namespace peerInput {

// Entries in one batch message.
inline constexpr std::size_t kMaxBatch = 100;
// IDs in one summary or request: what a sync snapshot can hold.
inline constexpr qsizetype kMaxIds = 2000;
// Characters of an ID, a content hash or a timestamp's text: far more than any of ours.
inline constexpr qsizetype kMaxKeyChars = 128;
// Pairs of an entry's extra data, and characters of each key or value.
inline constexpr qsizetype kMaxMetaPairs = 32;
inline constexpr qsizetype kMaxMetaChars = 1024;

void checkIds(const QStringList& ids, const char* what);
// The entries of one batch, all checked before any is returned.
std::vector<ClipEntry> readBatch(const std::vector<Json>& objects, const ClipLimits& limits);
// One entry, of the form and within the sizes of a local capture.
ClipEntry readEntry(const Json& object, const ClipLimits& limits);

} // namespace peerInput
} // namespace brindle
