#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace brindle::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Near misses of known inputs, as a fuzzer's first mutations make them: flipped bits, bytes that
// parsers treat specially, runs cut out, repeated or taken from another input. The same seed
// makes the same inputs, so a failure found in one run is found again in the next.
class Mutator {
public:
    Mutator(const std::vector<Bytes>& inputs, std::uint64_t seed);

    // One to four changes to one of the inputs.
    Bytes next();

private:
    std::size_t _below(std::size_t bound);
    void _change(Bytes& bytes);
    void _flipBit(Bytes& bytes);
    void _setSpecialByte(Bytes& bytes);
    void _insertBytes(Bytes& bytes);
    void _eraseRun(Bytes& bytes);
    void _repeatRun(Bytes& bytes);
    void _spliceFromAnother(Bytes& bytes);
    void _truncate(Bytes& bytes);

    const std::vector<Bytes>& _inputs;
    std::mt19937_64 _random;
};

} // namespace brindle::fuzz
