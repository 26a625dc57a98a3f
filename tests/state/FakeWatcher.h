#pragma once

#include "platform/ClipboardWatcher.h"

namespace brindle::test {

// A clipboard watcher the test drives by hand.
class FakeWatcher : public ClipboardWatcher {
public:
    void suppressNext() override { ++suppressed; }
    void dispose() override {
        disposed = true;
        emit closed();
    }
    ClipboardBackend* clipboardBackend() override { return backend; }
    void copy(const ClipCapture& capture) { emit captured(capture); }

    int suppressed = 0;
    bool disposed = false;
    // The clipboard the program's own writes go to; owned by the test.
    ClipboardBackend* backend = nullptr;
};

} // namespace brindle::test
