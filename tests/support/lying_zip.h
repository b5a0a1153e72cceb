// Test helper: zip archives whose entries declare another size (and CRC) than their data
// inflates to, as a zip bomb does; written byte by byte, since no zip writer lies on request.
// Failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct LyingEntry {
    std::string name;
    std::string content;        // what the deflated data inflates to
    std::uint64_t declaredSize; // the size written into both headers (zip64 from 4 GiB on)
    // The CRC written into both headers; by default that of the first declaredSize bytes of
    // content, so that a reader which stops at the declared size finds it correct.
    std::optional<std::uint32_t> declaredCrc;
};

// Writes a deflate-only archive of `entries` to `zipPath`.
void writeLyingZip(const std::string& zipPath, const std::vector<LyingEntry>& entries);

} // namespace test_support
