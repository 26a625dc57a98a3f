#pragma once

#include <QtGlobal>
#include <optional>

namespace brindle {

using UserId = quint32;

// The user this process runs as.
UserId currentUserId();
// The user of the process at the other end of a connected local socket; none when the system
// does not say.
std::optional<UserId> peerUserId(qintptr socketDescriptor);

// Makes `folder` (with missing parents) a folder that only this user may enter. Throws IoError
// when it cannot be made, or belongs to another user.
void makePrivateFolder(const QString& folder);

} // namespace brindle
