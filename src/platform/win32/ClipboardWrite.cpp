#include "platform/win32/Clipboard.h"
#include "platform/win32/ClipboardHandles.h"

#include <cstring>

namespace brindle {
namespace {

// A global memory block that this process still owns: freed when this goes, unless the
// clipboard took it.
class OwnedBlock {
public:
    explicit OwnedBlock(SIZE_T size) : _block(GlobalAlloc(GMEM_MOVEABLE, size)) {}
    ~OwnedBlock() {
        if (_block) {
            GlobalFree(_block);
        }
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    HGLOBAL handle() const { return _block; }
    void handOver() { _block = nullptr; }

private:
    HGLOBAL _block;
};

// The clipboard's content becomes `size` bytes at `bytes` in `format`. On every path that
// fails, the block is unlocked and freed and the clipboard closed; no retry while another
// program holds the clipboard open.
bool putOnClipboard(UINT format, const void* bytes, SIZE_T size) {
    const OpenedClipboard clipboard;
    if (!clipboard || !EmptyClipboard()) {
        return false;
    }
    OwnedBlock block(size);
    if (!block.handle()) {
        return false;
    }
    {
        const LockedBlock locked(block.handle());
        if (!locked.address()) {
            return false;
        }
        std::memcpy(locked.address(), bytes, size);
    }
    if (!SetClipboardData(format, block.handle())) {
        return false;
    }
    // From here on the system owns the block.
    block.handOver();
    return true;
}

} // namespace

bool writeDibToClipboard(std::span<const unsigned char> dib) {
    return putOnClipboard(CF_DIB, dib.data(), dib.size());
}

bool writeTextToClipboard(std::u16string_view text) {
    const std::u16string terminated(text);
    return putOnClipboard(CF_UNICODETEXT, terminated.c_str(), (terminated.size() + 1) * sizeof(char16_t));
}

} // namespace brindle
