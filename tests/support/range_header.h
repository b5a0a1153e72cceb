// The ranges of an HTTP Range header value, as the tests read them from a server's log.
#pragma once

#include "http/byte_range.h"

#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// "bytes=A-B,C-D" as ranges; empty for anything else.
inline std::vector<ByteRange> parseRanges(const std::string& value) {
    std::vector<ByteRange> ranges;
    if (value.rfind("bytes=", 0) != 0)
        return ranges;
    std::istringstream in(value.substr(6));
    for (std::string part; std::getline(in, part, ',');) {
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == part.size())
            return {};
        ranges.push_back({std::stoull(part.substr(0, dash)), std::stoull(part.substr(dash + 1))});
    }
    return ranges;
}

} // namespace test_support
