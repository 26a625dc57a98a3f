/*
 * Turns RGBA pixels into PNG bytes and back with libpng, all in memory. In both directions the
 * entry function holds the libpng handles and a context struct on its stack and makes the libpng
 * calls through runGuarded, which turns a libpng error into a false return. The context is the
 * shared state: work functions read and fill it, and the I/O callbacks get it back through
 * png_get_io_ptr. Decoding takes two guarded steps on the same handles and context, header then
 * rows, because the pixel buffer can only be sized and allocated in between.
 */
#include "platform/PngCodec.h"

#include "core/Errors.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

namespace brindle {
namespace {

// Larger images are refused: a small PNG can claim gigabytes of pixels.
constexpr png_uint_32 maxSide = 32'768;
// At four bytes a pixel this is 512 MiB of decoded data; the side limit alone would let 32,768 x
// 32,768 pixels, 4 GiB, through.
constexpr qsizetype maxPixels = qsizetype(128) * 1024 * 1024;

// libpng reports errors by longjmp. Only runGuarded calls setjmp, and the work functions it
// runs hold no C++ object with a destructor, so a longjmp out of libpng skips no cleanup;
// everything that needs freeing lives in the callers' frames, above the setjmp.
using PngWork = void (*)(png_structp png, png_infop info, void* context);

// False means libpng jumped back here from onError in the middle of `work`: the output is partial
// and the handles are fit only for destroying. `png` must not be null, since the jump buffer lives
// in it.
bool runGuarded(png_structp png, png_infop info, PngWork work, void* context) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    work(png, info, context);
    return true;
}

// Must not return: libpng relies on its error handler leaving by a jump. It lands in the setjmp of
// runGuarded, and the message is dropped.
void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// --- encoding ---

struct EncodeContext {
    const png_byte* pixels;
    png_uint_32 width;
    png_uint_32 height;
    QByteArray* out;
};

// The exception is caught here because it must not unwind through libpng's C frames. The caller
// raises png_error only after the handler is left, so the jump does not cross a live exception.
bool appendBytes(QByteArray* out, const png_byte* data, size_t length) noexcept {
    try {
        out->append(reinterpret_cast<const char*>(data), qsizetype(length));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void writeToSink(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<EncodeContext*>(png_get_io_ptr(png));
    if (!appendBytes(context->out, data, length)) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

void encodeWork(png_structp png, png_infop info, void* raw) {
    auto* context = static_cast<EncodeContext*>(raw);
    png_set_write_fn(png, context, writeToSink, flushNothing);
    png_set_IHDR(png, info, context->width, context->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    const size_t rowBytes = size_t(context->width) * 4;
    for (png_uint_32 y = 0; y < context->height; ++y) {
        png_write_row(png, context->pixels + y * rowBytes);
    }
    png_write_end(png, info);
}

struct WriteHandles {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~WriteHandles() { png_destroy_write_struct(&png, &info); }
};

// --- decoding ---

struct DecodeContext {
    const png_byte* data;
    size_t size;
    size_t offset;
    png_uint_32 width;
    png_uint_32 height;
    int passes;
    png_byte* pixels;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
    // `offset` never exceeds `size`, so the subtraction cannot wrap, whereas offset + length
    // could. With 8 of 10 bytes read, a request for 4 compares 4 > 2 and fails.
    if (length > context->size - context->offset) {
        png_error(png, "truncated");
    }
    std::memcpy(out, context->data + context->offset, length);
    context->offset += length;
}

// Reads the header and sets up the transforms that turn every colour type and depth into RGBA8.
void readHeaderWork(png_structp png, png_infop info, void* raw) {
    auto* context = static_cast<DecodeContext*>(raw);
    png_set_read_fn(png, context, readFromMemory);
    png_set_user_limits(png, maxSide, maxSide);
    png_read_info(png, info);

    const png_byte colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds an opaque alpha byte only to rows without alpha; an alpha channel or an expanded tRNS
    // chunk keeps its own values.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    context->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    context->width = png_get_image_width(png, info);
    context->height = png_get_image_height(png, info);
    // readRowsWork steps through the buffer by width * 4 bytes a row, so a longer row would run
    // past its end.
    if (png_get_rowbytes(png, info) != size_t(context->width) * 4 || png_get_bit_depth(png, info) != 8) {
        png_error(png, "unexpected row layout");
    }
}

void readRowsWork(png_structp png, png_infop, void* raw) {
    auto* context = static_cast<DecodeContext*>(raw);
    const size_t rowBytes = size_t(context->width) * 4;
    // Every pass of an interlaced image fills in its share of the same rows.
    for (int pass = 0; pass < context->passes; ++pass) {
        for (png_uint_32 y = 0; y < context->height; ++y) {
            png_read_row(png, context->pixels + y * rowBytes, nullptr);
        }
    }
}

struct ReadHandles {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~ReadHandles() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

QByteArray encodePng(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 || png_uint_32(image.width) > maxSide ||
        png_uint_32(image.height) > maxSide || image.pixels.size() != image.rowBytes() * image.height) {
        throw ArgumentError(QStringLiteral("image size does not match its pixels"));
    }
    WriteHandles handles;
    if (!handles.info) {
        throw std::bad_alloc();
    }
    QByteArray out;
    EncodeContext context{reinterpret_cast<const png_byte*>(image.pixels.constData()),
                          png_uint_32(image.width), png_uint_32(image.height), &out};
    if (!runGuarded(handles.png, handles.info, encodeWork, &context)) {
        throw Error(QStringLiteral("png encoding failed"));
    }
    return out;
}

std::optional<RgbaImage> decodePng(QByteArrayView png) {
    ReadHandles handles;
    if (!handles.info) {
        return std::nullopt;
    }
    DecodeContext context{
        reinterpret_cast<const png_byte*>(png.data()), size_t(png.size()), 0, 0, 0, 1, nullptr};
    if (!runGuarded(handles.png, handles.info, readHeaderWork, &context)) {
        return std::nullopt;
    }
    // Both sides are at most 32,768 here, so the product cannot overflow. 16,384 x 8,192 is
    // exactly the limit and passes.
    if (qsizetype(context.width) * qsizetype(context.height) > maxPixels) {
        return std::nullopt;
    }
    RgbaImage image{int(context.width), int(context.height), {}};
    // Can stay uninitialised because it is returned only after every pass has been read; a failure
    // discards it.
    image.pixels = QByteArray(image.rowBytes() * image.height, Qt::Uninitialized);
    context.pixels = reinterpret_cast<png_byte*>(image.pixels.data());
    if (!runGuarded(handles.png, handles.info, readRowsWork, &context)) {
        return std::nullopt;
    }
    return image;
}

} // namespace brindle
