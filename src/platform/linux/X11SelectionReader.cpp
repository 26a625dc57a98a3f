#include "platform/linux/X11SelectionReader.h"

#include "platform/PngCodec.h"
#include "platform/SecretMarker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace brindle {

SelectionReadCancel::SelectionReadCancel() : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (_fd < 0) {
        throw Error(QStringLiteral("cannot create an event descriptor: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    }
}

SelectionReadCancel::~SelectionReadCancel() {
    ::close(_fd);
}

void SelectionReadCancel::fire() {
    const std::uint64_t one = 1;
    // The counter only has to become non-zero; a full counter is already a fired cancel.
    [[maybe_unused]] const auto written = ::write(_fd, &one, sizeof one);
}

namespace {

struct FreeXcb {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbOwned = std::unique_ptr<T, FreeXcb>;

// Owners list a few dozen types and the marker is one short word: anything far larger is not
// an answer to take in.
constexpr std::int64_t maxTargetsBytes = 64 * 1024;
constexpr std::int64_t maxMarkerBytes = 64;

// The text types to ask for, most wanted first: the UTF-8 ones, then the Latin-1 one of old programs.
const QByteArrayList utf8TextTypes{"UTF8_STRING", "text/plain;charset=utf-8"};
const QByteArray latin1TextType("STRING");

// One X connection with a window of its own, for one read: after a timeout the connection is
// dropped with everything a late owner may still send to it.
class SelectionTransfer {
public:
    explicit SelectionTransfer(const SelectionReadCancel& cancel) : _cancel(cancel) {
        int screenNumber = 0;
        _connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(_connection)) {
            xcb_disconnect(_connection);
            throw Error(QStringLiteral("cannot connect to the X display"));
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(_connection));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
            xcb_screen_next(&screens);
        }
        _window = xcb_generate_id(_connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
        const auto atoms = intern({"CLIPBOARD", "TARGETS", "INCR", "BRINDLE_SELECTION"});
        _clipboard = atoms[0];
        _targets = atoms[1];
        _incr = atoms[2];
        _property = atoms[3];
    }

    ~SelectionTransfer() { xcb_disconnect(_connection); }

    SelectionTransfer(const SelectionTransfer&) = delete;
    SelectionTransfer& operator=(const SelectionTransfer&) = delete;

    std::vector<xcb_atom_t> intern(const QByteArrayList& names) {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const QByteArray& name : names) {
            cookies.push_back(xcb_intern_atom(_connection, 0, std::uint16_t(name.size()), name.constData()));
        }
        std::vector<xcb_atom_t> atoms;
        for (const auto cookie : cookies) {
            XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(_connection, cookie, nullptr));
            if (!reply) {
                throw Error(QStringLiteral("cannot name the clipboard's types"));
            }
            atoms.push_back(reply->atom);
        }
        return atoms;
    }

    // The types the owner offers; none when it does not list them.
    std::vector<xcb_atom_t> targets() {
        const auto bytes = convert(_targets, maxTargetsBytes, QStringLiteral("type list"));
        std::vector<xcb_atom_t> atoms(bytes ? std::size_t(bytes->size()) / sizeof(xcb_atom_t) : 0);
        if (!atoms.empty()) {
            std::memcpy(atoms.data(), bytes->constData(), atoms.size() * sizeof(xcb_atom_t));
        }
        return atoms;
    }

    // The selection converted to `target`; none when the owner refuses. Throws SkippedChange as
    // soon as the data passes `limit`, before reading it.
    std::optional<QByteArray> convert(xcb_atom_t target, std::int64_t limit, const QString& what) {
        xcb_convert_selection(_connection, _window, _clipboard, target, _property, XCB_CURRENT_TIME);
        xcb_flush(_connection);
        if (_awaitNotify() == XCB_NONE) {
            return std::nullopt;
        }
        const auto head = _get(false, 0);
        if (head->type == _incr) {
            // Deleting the announcement starts the transfer; its value is a lower bound of the size.
            const auto announcement = _get(true, 1);
            std::uint32_t lowerBound = 0;
            if (xcb_get_property_value_length(announcement.get()) >= int(sizeof lowerBound)) {
                std::memcpy(&lowerBound, xcb_get_property_value(announcement.get()), sizeof lowerBound);
            }
            return _readIncrementally(lowerBound, limit, what);
        }
        const std::int64_t size = head->bytes_after;
        if (size > limit) {
            _drop();
            throw SkippedChange::tooLarge(what, size, limit);
        }
        return _take(size);
    }

private:
    // ICCCM's incremental transfer: the owner sends chunks, each after we deleted the last one,
    // and ends with an empty one.
    QByteArray _readIncrementally(std::int64_t lowerBound, std::int64_t limit, const QString& what) {
        if (lowerBound > limit) {
            throw SkippedChange::tooLarge(what, lowerBound, limit, true);
        }
        QByteArray data;
        data.reserve(qsizetype(lowerBound));
        for (;;) {
            _awaitNewValue();
            const std::int64_t size = _get(false, 0)->bytes_after;
            if (size == 0) {
                _drop();
                return data;
            }
            if (data.size() + size > limit) {
                throw SkippedChange::tooLarge(what, data.size() + size, limit, true);
            }
            data += _take(size);
        }
    }

    // Reads and deletes the property, which holds `size` bytes.
    QByteArray _take(std::int64_t size) {
        const auto reply = _get(true, std::uint32_t((size + 3) / 4));
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    void _drop() {
        xcb_delete_property(_connection, _window, _property);
        xcb_flush(_connection);
    }

    XcbOwned<xcb_get_property_reply_t> _get(bool remove, std::uint32_t longLength) {
        const auto cookie = xcb_get_property(_connection, remove, _window, _property,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, longLength);
        XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(_connection, cookie, nullptr));
        if (!reply) {
            throw Error(QStringLiteral("cannot read the clipboard's data"));
        }
        return reply;
    }

    // The property the owner put the answer in, or none when it refused.
    xcb_atom_t _awaitNotify() {
        for (;;) {
            const auto event = _nextEvent();
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                if (notify->requestor == _window && notify->selection == _clipboard) {
                    return notify->property;
                }
            }
        }
    }

    void _awaitNewValue() {
        for (;;) {
            const auto event = _nextEvent();
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (notify->window == _window && notify->atom == _property &&
                    notify->state == XCB_PROPERTY_NEW_VALUE) {
                    return;
                }
            }
        }
    }

    // Waits for the owner's next event, or for the cancel.
    XcbOwned<xcb_generic_event_t> _nextEvent() {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
                return XcbOwned<xcb_generic_event_t>(event);
            }
            if (xcb_connection_has_error(_connection)) {
                throw Error(QStringLiteral("the X connection broke"));
            }
            pollfd waits[] = {{xcb_get_file_descriptor(_connection), POLLIN, 0},
                              {_cancel.descriptor(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                throw Error(QStringLiteral("cannot wait for the clipboard's owner: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (waits[1].revents & POLLIN) {
                throw SelectionReadCancelled();
            }
        }
    }

    const SelectionReadCancel& _cancel;
    xcb_connection_t* _connection = nullptr;
    xcb_window_t _window = 0;
    xcb_atom_t _clipboard = 0;
    xcb_atom_t _targets = 0;
    xcb_atom_t _incr = 0;
    xcb_atom_t _property = 0;
};

RgbaImage rgbaOf(const QImage& source) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage image{rgba.width(), rgba.height(),
                    QByteArray(rgba.width() * qsizetype(rgba.height()) * 4, Qt::Uninitialized)};
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.pixels.data() + y * image.rowBytes(), rgba.constScanLine(y),
                    std::size_t(image.rowBytes()));
    }
    return image;
}

// The pixels of an image file of any type Qt reads; none when it does not decode. The size is
// checked from the header, before any pixel is decoded.
std::optional<RgbaImage> decodeImage(const QByteArray& bytes, std::int64_t maxPixelBytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) {
        return std::nullopt;
    }
    const std::int64_t pixelBytes = std::int64_t(size.width()) * size.height() * 4;
    if (pixelBytes > maxPixelBytes) {
        throw SkippedChange::tooLarge(QStringLiteral("image pixels"), pixelBytes, maxPixelBytes);
    }
    if (reader.format() == "png") {
        // Our own decoder, so an image the program wrote comes back as exactly its pixels.
        return decodePng(bytes);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return rgbaOf(image);
}

} // namespace

ClipboardContent readClipboardSelection(const SelectionReadOptions& options,
                                        const SelectionReadCancel& cancel) {
    SelectionTransfer transfer(cancel);
    const xcb_atom_t marker = transfer.intern({secretMarkerType()}).front();
    const std::vector<xcb_atom_t> texts = transfer.intern(utf8TextTypes + QByteArrayList{latin1TextType});
    const std::vector<xcb_atom_t> images = transfer.intern(options.imageTypes);
    const std::vector<xcb_atom_t> offered = transfer.targets();
    const auto offers = [&](xcb_atom_t type) {
        return std::find(offered.begin(), offered.end(), type) != offered.end();
    };

    ClipboardContent content;
    if (offers(marker)) {
        const auto value = transfer.convert(marker, maxMarkerBytes, QStringLiteral("secret marker"));
        if (value && isSecretMarker(*value)) {
            content.markedSecret = true;
            return content;
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto bytes =
            offers(texts[i]) ? transfer.convert(texts[i], options.limits.maxTextBytes, QStringLiteral("text"))
                             : std::nullopt;
        if (bytes) {
            const QString text =
                qsizetype(i) < utf8TextTypes.size() ? QString::fromUtf8(*bytes) : QString::fromLatin1(*bytes);
            if (!text.isEmpty()) {
                content.text = text;
                return content;
            }
            break;
        }
    }
    for (const xcb_atom_t type : images) {
        const std::int64_t limit = options.limits.maxImageDataBytes;
        const auto bytes =
            offers(type) ? transfer.convert(type, limit, QStringLiteral("image data")) : std::nullopt;
        if (bytes && (content.image = decodeImage(*bytes, limit))) {
            return content;
        }
    }
    return content;
}

} // namespace brindle
