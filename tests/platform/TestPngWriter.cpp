/*
 * Encodes a TestPng description into PNG bytes in memory through libpng. The public write()
 * gathers row pointers and runs the guarded encoder, whose write callback appends each piece to
 * one QByteArray reached through the shared WriteJob. A separate bitwise CRC-32 lets tests reseal
 * chunks they have altered.
 */
#include "TestPngWriter.h"

#include <csetjmp>
#include <stdexcept>

namespace brindle::test {
namespace {

struct WriteJob {
    const TestPng* spec;
    png_bytep* rows;
    QByteArray* out;
};

void appendOut(png_structp png, png_bytep data, size_t length) {
    static_cast<WriteJob*>(png_get_io_ptr(png))
        ->out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void noFlush(png_structp) {}

// Holds no C++ object across the setjmp, like the production codec.
bool writeGuarded(png_structp png, png_infop info, WriteJob* job) {
    // A libpng error jumps back here with a nonzero value, so failure becomes a plain false
    // return.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const TestPng& s = *job->spec;
    png_set_write_fn(png, job, appendOut, noFlush);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) {
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    }
    // Palette alpha takes precedence: with both set, the single transparent colour is ignored.
    if (!s.paletteAlpha.empty()) {
        png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
    } else if (s.transparent) {
        png_color_16 colour = *s.transparent;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    // Reads one pointer per image row, so rows needs at least height entries; interlacing passes
    // are made here from the full rows.
    png_write_image(png, job->rows);
    png_write_end(png, info);
    return true;
}

} // namespace

QByteArray TestPng::write() const {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rowPointers;
    for (const QByteArray& row : rows) {
        rowPointers.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(row.constData())));
    }
    QByteArray out;
    WriteJob job{this, rowPointers.data(), &out};
    const bool ok = writeGuarded(png, info, &job);
    png_destroy_write_struct(&png, &info);
    // Thrown only after the libpng structs are freed, and outside libpng's own calls.
    if (!ok) {
        throw std::runtime_error("test PNG could not be written");
    }
    return out;
}

std::uint32_t pngCrc(QByteArrayView typeAndData) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : typeAndData) {
        crc ^= std::uint8_t(c);
        // Handles one byte, lowest bit first; empty input leaves the start value, which the final
        // XOR turns into 0.
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFF;
}

} // namespace brindle::test
