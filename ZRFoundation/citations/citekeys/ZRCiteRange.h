#pragma once

#include <QtGlobal>

#include <limits>

// Where a cite tag or its container lies: a location and a length, both in
// UTF-16 code units (QString's own), so ranges line up with the manuscript
// text the word processor hands over. The location NotFound marks a range that
// is not set; such a range is (NotFound, 0).
struct ZRCiteRange {
    static constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());

    quint64 location = NotFound;
    quint64 length = 0;

    constexpr quint64 end() const { return location + length; }
    constexpr bool isNotFound() const { return location == NotFound; }
    // Whether the two ranges share at least one position; a range of length 0
    // shares none, and ranges that only touch share none either.
    constexpr bool intersects(const ZRCiteRange& other) const
    {
        return length > 0 && other.length > 0 && location < other.end() && other.location < end();
    }

    constexpr bool operator==(const ZRCiteRange&) const = default;
};
