#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>

namespace brindle {

// 32 secret bytes (a private key, a chaining or cipher key) that are wiped when their holder
// goes away. Unlike QByteArray, copies never share storage, so wiping one cannot hurt another.
class SecretKey {
public:
    static constexpr qsizetype kSize = 32;

    SecretKey() { _bytes.fill(0); }
    // Throws ArgumentError unless `bytes` is exactly 32 bytes long.
    explicit SecretKey(QByteArrayView bytes);
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();

    unsigned char* data() { return _bytes.data(); }
    const unsigned char* data() const { return _bytes.data(); }
    QByteArrayView view() const { return {_bytes.data(), kSize}; }
    // A plain copy, for callers that must hand the key on (the key store); they own its fate.
    QByteArray toByteArray() const { return view().toByteArray(); }

    // Constant-time comparison.
    bool operator==(const SecretKey& other) const;

private:
    std::array<unsigned char, kSize> _bytes;
};

} // namespace brindle
