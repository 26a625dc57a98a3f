/*
 * Makes each new input by copying a random known one and applying a few random changes to the
 * copy, so the originals stay as they were. Every choice comes from _random, so the order of the
 * draws is part of what a seed reproduces. The list of inputs is held by reference: it must
 * outlive the Mutator and hold at least one input.
 */
#include "Mutator.h"

#include <algorithm>
#include <array>

namespace brindle::fuzz {

namespace {

// Bounds, signs, quotes and separators of the formats read here (JSON, PNG, DIB headers, stamps).
constexpr std::array<std::uint8_t, 16> kSpecialBytes = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe, '"', '\\',
                                                        '{',  '}',  '[',  ']',  ',',  ':',  '-', '9'};
constexpr std::size_t kMaxInsert = 16;

} // namespace

Mutator::Mutator(const std::vector<Bytes>& inputs, std::uint64_t seed) : _inputs(inputs), _random(seed) {}

Bytes Mutator::next() {
    Bytes bytes = _inputs[_below(_inputs.size())];
    const std::size_t changes = 1 + _below(4);
    for (std::size_t i = 0; i < changes; ++i) {
        _change(bytes);
    }
    return bytes;
}

// Gives 0 to bound - 1; a bound of 0 gives 0 instead of a division by zero.
std::size_t Mutator::_below(std::size_t bound) {
    return bound == 0 ? 0 : std::size_t(_random() % bound);
}

void Mutator::_change(Bytes& bytes) {
    switch (_below(7)) {
    case 0:
        _flipBit(bytes);
        break;
    case 1:
        _setSpecialByte(bytes);
        break;
    case 2:
        _insertBytes(bytes);
        break;
    case 3:
        _eraseRun(bytes);
        break;
    case 4:
        _repeatRun(bytes);
        break;
    case 5:
        _spliceFromAnother(bytes);
        break;
    default:
        _truncate(bytes);
    }
}

void Mutator::_flipBit(Bytes& bytes) {
    if (!bytes.empty()) {
        bytes[_below(bytes.size())] ^= std::uint8_t(1u << _below(8));
    }
}

void Mutator::_setSpecialByte(Bytes& bytes) {
    if (!bytes.empty()) {
        bytes[_below(bytes.size())] = kSpecialBytes[_below(kSpecialBytes.size())];
    }
}

void Mutator::_insertBytes(Bytes& bytes) {
    // The extra one lets the position be the end, so bytes can be appended and an empty input can
    // grow.
    const auto at = bytes.begin() + std::ptrdiff_t(_below(bytes.size() + 1));
    Bytes inserted(1 + _below(kMaxInsert));
    for (auto& byte : inserted) {
        byte = _below(2) == 0 ? kSpecialBytes[_below(kSpecialBytes.size())] : std::uint8_t(_random());
    }
    bytes.insert(at, inserted.begin(), inserted.end());
}

void Mutator::_eraseRun(Bytes& bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t from = _below(bytes.size());
    // Stays inside the input: with 10 bytes and a start at 7, the run has 1 to 3 bytes.
    const std::size_t length = 1 + _below(bytes.size() - from);
    bytes.erase(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + length));
}

void Mutator::_repeatRun(Bytes& bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t from = _below(bytes.size());
    const std::size_t length = 1 + _below(std::min(bytes.size() - from, kMaxInsert * 4));
    // Copied first, because vector::insert must not be given a range of the vector itself.
    const Bytes run(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + length));
    bytes.insert(bytes.begin() + std::ptrdiff_t(_below(bytes.size() + 1)), run.begin(), run.end());
}

void Mutator::_spliceFromAnother(Bytes& bytes) {
    const Bytes& other = _inputs[_below(_inputs.size())];
    if (other.empty()) {
        return;
    }
    const std::size_t from = _below(other.size());
    const std::size_t length = 1 + _below(other.size() - from);
    // Keeps a random prefix, possibly none or all of it, then appends a run from the other input,
    // which may be the one this copy came from.
    bytes.resize(_below(bytes.size() + 1));
    bytes.insert(bytes.end(), other.begin() + std::ptrdiff_t(from),
                 other.begin() + std::ptrdiff_t(from + length));
}

void Mutator::_truncate(Bytes& bytes) {
    bytes.resize(_below(bytes.size() + 1));
}

} // namespace brindle::fuzz
