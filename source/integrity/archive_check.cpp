/*
 * Parses the expected size and hash of an archive, then counts and hashes its bytes as they arrive
 * and compares both at the end.
 */
#include "integrity/archive_check.h"

#include "integrity/hex.h"

#include <charconv>

namespace integrity {

bool parseArchiveDigest(std::string_view size, std::string_view sha256, ArchiveDigest& out) {
    // Lower case only, so that one digest has one spelling in a manifest.
    if (size.empty() || size.find_first_not_of("0123456789") != std::string_view::npos ||
        sha256.size() != 64 ||
        sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return false;
    }
    // Filled apart from out, so that a failed parse leaves the caller's value unchanged.
    ArchiveDigest read;
    const auto parsed = std::from_chars(size.data(), size.data() + size.size(), read.size);
    // Digits alone do not make a size valid: 18446744073709551616 is one more than 64 bits hold,
    // and from_chars reports it as out of range.
    if (parsed.ec != std::errc() || parsed.ptr != size.data() + size.size() ||
        !fromHex(sha256, read.sha256)) {
        return false;
    }
    out = read;
    return true;
}

ArchiveCheck::ArchiveCheck(const ArchiveDigest& expected) : m_expected(expected) {}

void ArchiveCheck::update(const void* data, std::size_t size) noexcept {
    m_count += size;
    m_hash.update(data, size);
}

bool ArchiveCheck::matches() {
    const Sha256Digest digest = m_hash.finish();
    return m_count == m_expected.size && digest == m_expected.sha256;
}

} // namespace integrity
