// The check of a downloaded zip against its manifest entry's size="BYTES" and
// sha256="HEX". One ArchiveCheck per download attempt, fed by the thread that
// writes the bytes, so that the hash needs no second pass over the file.
#pragma once

#include "integrity/sha256.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace integrity {

struct ArchiveDigest {
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

// Reads the two attribute texts: `size` plain decimal digits within 64 bits,
// `sha256` exactly 64 lower-case hex digits. False for anything else.
[[nodiscard]] bool parseArchiveDigest(std::string_view size, std::string_view sha256,
                                      ArchiveDigest& out);

class ArchiveCheck {
public:
    // Throws std::runtime_error as Sha256 does.
    explicit ArchiveCheck(const ArchiveDigest& expected);

    // Counts and hashes written bytes; never throws.
    void update(const void* data, std::size_t size) noexcept;

    // More bytes than the entry's size arrived: the download may stop at once.
    [[nodiscard]] bool tooLong() const { return m_count > m_expected.size; }

    // Whether size and digest equal the entry's. Call once, after the last byte;
    // throws as Sha256::finish does.
    [[nodiscard]] bool matches();

private:
    ArchiveDigest m_expected;
    std::uint64_t m_count = 0;
    Sha256 m_hash;
};

} // namespace integrity
