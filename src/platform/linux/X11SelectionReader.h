#pragma once

#include "core/ClipLimits.h"
#include "platform/ClipboardBackend.h"

#include <QByteArrayList>
#include <exception>

namespace brindle {

// Stops a selection read from any thread: the reading thread waits on its descriptor beside
// the X connection's.
class SelectionReadCancel {
public:
    SelectionReadCancel();
    ~SelectionReadCancel();
    SelectionReadCancel(const SelectionReadCancel&) = delete;
    SelectionReadCancel& operator=(const SelectionReadCancel&) = delete;

    void fire();
    int descriptor() const { return _fd; }

private:
    int _fd;
};

// A selection read stopped by its cancel before the owner had answered.
class SelectionReadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "selection read cancelled"; }
};

struct SelectionReadOptions {
    ClipLimits limits;
    // The image types to ask for, most wanted first.
    QByteArrayList imageTypes;
};

// Reads the CLIPBOARD selection of the X display on a connection of its own: the secret marker,
// else the text, else an image, each transfer stopped as soon as it passes its limit (throws
// SkippedChange). Blocks until the owner has answered or `cancel` fires (throws
// SelectionReadCancelled): run it on a worker thread.
ClipboardContent readClipboardSelection(const SelectionReadOptions& options,
                                        const SelectionReadCancel& cancel);

} // namespace brindle
