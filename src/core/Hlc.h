#pragma once

#include <QString>
#include <compare>
#include <cstdint>

namespace brindle {

// Hybrid logical clock timestamp: orders entries across devices. Text form "physical:counter:node".
struct Hlc {
    std::int64_t physical = 0;
    std::int64_t counter = 0;
    QString nodeId;

    // The wall clock `nowMs` as a timestamp of `nodeId`; instants before 1970 count as 0.
    static Hlc now(const QString& nodeId, std::int64_t nowMs);
    // Throws FormatError("bad Hlc: <text>") for anything but the exact text form.
    static Hlc parse(const QString& text);

    // The next local timestamp after this one, given the wall clock.
    Hlc tick(std::int64_t nowMs) const;
    // The next local timestamp after this one that is also later than `remote`.
    Hlc tickReceive(const Hlc& remote, std::int64_t nowMs) const;

    QString packed() const;
    int compareTo(const Hlc& other) const;

    bool operator==(const Hlc& other) const { return compareTo(other) == 0; }
    std::strong_ordering operator<=>(const Hlc& other) const { return compareTo(other) <=> 0; }
};

std::size_t qHash(const Hlc& hlc, std::size_t seed = 0);

} // namespace brindle
