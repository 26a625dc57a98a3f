#pragma once

#include <csignal>
#include <sys/resource.h>

namespace brindle::test {

// Caps the size of any file this process writes, for the life of the object, as a disk that
// fills up would: a write past the cap fails with EFBIG ("File too large"), for root too.
// Only the soft limit moves, so the old one can be restored without privileges; the signal
// such a write raises is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_old);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit capped{bytes, _old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old{};
    void (*_oldHandler)(int) = nullptr;
};

} // namespace brindle::test
