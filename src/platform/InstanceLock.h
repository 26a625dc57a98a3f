#pragma once

#include <QString>
#include <optional>

namespace brindle {

// Marks one running program per data directory: a lock on a file that the system drops when its
// holder ends, however it ends, so a killed program leaves nothing that blocks the next start.
class InstanceLock {
public:
    // Takes the lock of the file at `path` (made, owner-only, when missing); none when another
    // process holds it. Throws IoError when the file cannot be opened.
    static std::optional<InstanceLock> take(const QString& path);
    // Whether some process holds the lock now; asking never takes it.
    static bool isHeld(const QString& path);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : _fd(fd) {}

    int _fd = -1;
};

} // namespace brindle
