#pragma once

#include <windows.h>

namespace brindle {

// The clipboard opened without an owner window, closed when this goes.
class OpenedClipboard {
public:
    OpenedClipboard() : _open(OpenClipboard(nullptr) != 0) {}
    ~OpenedClipboard() {
        if (_open) {
            CloseClipboard();
        }
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;

    explicit operator bool() const { return _open; }

private:
    bool _open;
};

// The address of a global memory block, unlocked when this goes.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL block) : _block(block), _address(block ? GlobalLock(block) : nullptr) {}
    ~LockedBlock() {
        if (_address) {
            GlobalUnlock(_block);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    void* address() const { return _address; }
    SIZE_T size() const { return GlobalSize(_block); }

private:
    HGLOBAL _block;
    void* _address;
};

} // namespace brindle
