// A span of bytes of a file, as an HTTP Range names it. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes `first` to `last` of the file, both included, as in an HTTP Range.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t length() const { return last - first + 1; }
    bool operator==(const ByteRange& other) const {
        return first == other.first && last == other.last;
    }
};

// The value of an HTTP Range header asking for `ranges` ("bytes=0-99,200-299").
std::string rangeHeaderValue(const std::vector<ByteRange>& ranges);
