#pragma once

#include "core/Errors.h"
#include "platform/ClipboardBackend.h"
#include "platform/PngCodec.h"

#include <vector>

namespace brindle::test {

// A clipboard held in memory: the test "copies" into it as another program would, and sees
// what the program wrote. Reads finish at once.
class FakeClipboardBackend : public ClipboardBackend {
public:
    std::uint64_t sequence = 7;
    bool accessible = true;
    bool secret = false;
    bool failReads = false;
    bool refuseWrites = false;
    // Images are kept without transparency, as a Windows bitmap keeps them.
    bool dropsAlpha = false;
    std::optional<QString> text;
    std::optional<RgbaImage> image;
    std::vector<QString> writtenTexts;
    std::vector<QByteArray> writtenImages;

    // Another program copies; `notify` is whether the platform reports it at once.
    void copy(std::optional<QString> newText, std::optional<RgbaImage> newImage = std::nullopt,
              bool notify = false) {
        text = std::move(newText);
        image = std::move(newImage);
        secret = false;
        ++sequence;
        if (notify) {
            emit changed();
        }
    }

    std::uint64_t sequenceNumber() override { return accessible ? sequence : 0; }
    QCoro::Task<ClipboardContent> read() override {
        if (failReads) {
            throw Error(QStringLiteral("clipboard busy"));
        }
        co_return secret ? ClipboardContent{true, std::nullopt, std::nullopt}
                         : ClipboardContent{false, text, image};
    }

protected:
    bool _putText(const QString& newText) override {
        if (refuseWrites) {
            return false;
        }
        writtenTexts.push_back(newText);
        copy(newText);
        return true;
    }
    bool _putImage(const QByteArray& png, const RgbaImage& pixels) override {
        if (refuseWrites) {
            return false;
        }
        writtenImages.push_back(png);
        copy(std::nullopt, _readBackOf(pixels));
        return true;
    }
    RgbaImage _readBackOf(RgbaImage pixels) const override {
        return dropsAlpha ? opaque(std::move(pixels)) : pixels;
    }
};

} // namespace brindle::test
