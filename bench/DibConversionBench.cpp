/*
 * Times the conversion of one generated screen-sized bitmap to PNG, to a decoded image, and from
 * PNG back to a bitmap. Each benchmark prepares its input before the loop, so only the conversion
 * is measured, and hands the result to DoNotOptimize so the compiler cannot drop the work.
 */
#include "platform/DibConversion.h"
#include "platform/PngCodec.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// A 1920 x 1080 32-bit BI_RGB bitmap that looks like a screenshot: flat panels, a gradient
// and a block of noisy detail, so the encoder sees both easy and hard rows.
QByteArray screenshotDib() {
    constexpr int width = 1920;
    constexpr int height = 1080;
    // The header starts as zeros, so the fields not set below, the compression among them, stay 0,
    // which means BI_RGB.
    QByteArray dib(40, '\0');
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first, as the format wants: 1920 is 0x780 and becomes 80 07 00 00.
            dib[at + i] = char((v >> (8 * i)) & 0xFF);
        }
    };
    put32(0, 40);
    put32(4, width);
    // A positive height means the rows run from the bottom up, so y = 0 below is the lowest row of
    // the picture.
    put32(8, height);
    dib[12] = 1;
    dib[14] = 32;
    std::mt19937 rng(1);
    QByteArray pixels(width * height * 4, Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = reinterpret_cast<unsigned char*>(pixels.data()) + (y * width + x) * 4;
            const bool detail = x > 300 && x < 1400 && y > 200 && y < 700;
            const bool panel = x < 300;
            // Bytes go blue, green, red, unused. The gradients stay within a byte: 1919 / 8 is 239
            // and 1079 / 5 is 215.
            p[0] = detail ? (rng() & 0xFF) : panel ? 0x30 : std::uint8_t(x / 8);
            p[1] = detail ? (rng() & 0xFF) : panel ? 0x30 : std::uint8_t(y / 5);
            p[2] = detail ? (rng() & 0x3F) + 0xC0 : panel ? 0x38 : 0xF0;
            p[3] = 0;
        }
    }
    return dib + pixels;
}

void BM_dibToPng_1920x1080(benchmark::State& state) {
    const QByteArray dib = screenshotDib();
    std::size_t pngSize = 0;
    for (auto _ : state) {
        const auto png = brindle::dibToPng(dib);
        pngSize = std::size_t(png->size());
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_kB"] = double(pngSize) / 1024;
}
BENCHMARK(BM_dibToPng_1920x1080)->Unit(benchmark::kMillisecond);

void BM_dibToImage_1920x1080(benchmark::State& state) {
    const QByteArray dib = screenshotDib();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brindle::dibToImage(dib));
    }
}
BENCHMARK(BM_dibToImage_1920x1080)->Unit(benchmark::kMillisecond);

void BM_pngToDib_1920x1080(benchmark::State& state) {
    // Made once from the same bitmap, so this direction works on the same picture as the other
    // two.
    const QByteArray png = *brindle::dibToPng(screenshotDib());
    for (auto _ : state) {
        benchmark::DoNotOptimize(brindle::pngToDib(png));
    }
}
BENCHMARK(BM_pngToDib_1920x1080)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
