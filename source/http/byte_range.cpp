#include "http/byte_range.h"

std::string rangeHeaderValue(const std::vector<ByteRange>& ranges) {
    std::string value = "bytes=";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            value += ',';
        value += std::to_string(ranges[i].first) + '-' + std::to_string(ranges[i].last);
    }
    return value;
}
