/*
 * Reads the clipboard on background threads and writes it through Qt. Each read has a cancel
 * token, paired in _reads with its deadline timer; the deadline or the destructor fires the token
 * to end a read still waiting. When X11 change notices are available, they advance the sequence
 * number and emit changed, while QClipboard's own signals stay blocked.
 */
#include "platform/linux/QtClipboardBackend.h"

#include "core/Background.h"

#include <QClipboard>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <cstring>

namespace brindle {

namespace {

// PNG first: what the program writes comes back exactly; then every other type Qt decodes.
QByteArrayList imageTypesToRead() {
    QByteArrayList types{QByteArrayLiteral("image/png")};
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
        if (type.startsWith("image/") && !types.contains(type)) {
            types.push_back(type);
        }
    }
    return types;
}

} // namespace

QtClipboardBackend::QtClipboardBackend(QClipboard* clipboard, Clock& clock, Millis readDeadline,
                                       ClipLimits limits, QObject* parent)
    : ClipboardBackend(parent), _clipboard(clipboard), _clock(clock),
      _readDeadline(readDeadline), _readOptions{limits, imageTypesToRead()} {
    // Reads wait on owners, not on the processor: a few may wait at once.
    _readers.setMaxThreadCount(4);
    _changes = X11ClipboardChanges::create();
    if (_changes) {
        connect(_changes.get(), &X11ClipboardChanges::changed, this, [this] {
            ++_sequence;
            emit changed();
        });
        // Returns the earlier blocking state, which the destructor puts back.
        _clipboardSignalsWereBlocked = _clipboard->blockSignals(true);
    }
}

QtClipboardBackend::~QtClipboardBackend() {
    if (_changes) {
        _clipboard->blockSignals(_clipboardSignalsWereBlocked);
    }
    for (const auto& [cancel, deadline] : _reads) {
        _clock.cancel(deadline);
        // Tells a read still in progress to give up instead of waiting for its deadline.
        cancel->fire();
    }
}

QCoro::Task<ClipboardContent> QtClipboardBackend::read() {
    // The backend may be destroyed while the read is suspended; self is null then, and no member
    // may be touched.
    const QPointer<QtClipboardBackend> self(this);
    // Copied because the failure message is written after the wait, when the backend may be gone.
    const Millis limit = _readDeadline;
    auto cancel = std::make_shared<SelectionReadCancel>();
    _reads.emplace(cancel, _clock.schedule(limit, [cancel] { cancel->fire(); }));
    std::optional<ClipboardContent> content;
    // Kept instead of thrown at once, so that the timer and the entry are cleared after a failure
    // too.
    std::exception_ptr failure;
    try {
        // The job has its own copy of the options and a share of the token, so it uses no member
        // of the backend.
        auto reading = runInBackground(
            [options = _readOptions, cancel] { return readClipboardSelection(options, *cancel); }, &_readers);
        content = co_await reading;
    } catch (const SelectionReadCancelled&) {
        failure = std::make_exception_ptr(
            SkippedChange(QStringLiteral("its owner did not answer within %1 ms").arg(limit.count())));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _clock.cancel(_reads[cancel]);
        _reads.erase(cancel);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*content);
}

bool QtClipboardBackend::_putText(const QString& text) {
    _clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

bool QtClipboardBackend::_putImage(const QByteArray& png, const RgbaImage& pixels) {
    QImage image(pixels.width, pixels.height, QImage::Format_RGBA8888);
    // Null for an empty size or a failed allocation; the clipboard is then left as it was.
    if (image.isNull()) {
        return false;
    }
    for (int y = 0; y < pixels.height; ++y) {
        // Copied row by row to wherever QImage places each row. For a width of 3, row 2 starts at
        // byte 2 × 12 = 24 of the source.
        std::memcpy(image.scanLine(y), pixels.pixels.constData() + y * pixels.rowBytes(),
                    size_t(pixels.rowBytes()));
    }
    auto* mime = new QMimeData;
    // Programs that ask for PNG get the entry's own bytes; other image types are made from the pixels.
    mime->setData(QStringLiteral("image/png"), png);
    mime->setImageData(image);
    // The clipboard takes ownership of mime, so it is not deleted here.
    _clipboard->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

} // namespace brindle
