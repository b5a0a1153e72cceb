// A zip checked against its entry's size and sha256 while its bytes arrive.

#include "integrity/archive_check.h"
#include "integrity/hex.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using integrity::ArchiveCheck;
using integrity::ArchiveDigest;

// SHA-256 of the three bytes "abc", in lower case; the refused digests below are cut or extended
// from it.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The size must be bare decimal digits that fit 64 bits: 2^64 - 1 is read, one more is refused.
// The digest must be exactly 64 lower-case hex digits, which is stricter than fromHex, where upper
// case passes.
TEST(ParseArchiveDigest, AttributeTable) {
    const struct {
        std::string size, sha256;
        bool read;
        std::uint64_t bytes;
    } cases[] = {
        {"3", kAbc, true, 3},
        {"0", kAbc, true, 0},
        {"18446744073709551615", kAbc, true, 18446744073709551615u},
        {"18446744073709551616", kAbc, false, 0},
        {"", kAbc, false, 0},
        {"-3", kAbc, false, 0},
        {"+3", kAbc, false, 0},
        {" 3", kAbc, false, 0},
        {"3 ", kAbc, false, 0},
        {"3", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", false, 0},
        {"3", kAbc.substr(1), false, 0},
        {"3", kAbc + "0", false, 0},
        {"3", "", false, 0},
        {"3", kAbc.substr(0, 63) + "g", false, 0},
    };
    for (const auto& c : cases) {
        ArchiveDigest digest;
        // A marker no case uses as its size: a refused parse must leave it standing.
        digest.size = 77;
        EXPECT_EQ(integrity::parseArchiveDigest(c.size, c.sha256, digest), c.read)
            << "'" << c.size << "' '" << c.sha256 << "'";
        EXPECT_EQ(digest.size, c.read ? c.bytes : 77) << c.size;
        if (c.read) {
            EXPECT_EQ(integrity::toHex(digest.sha256), kAbc);
        }
    }
}

ArchiveDigest digestOf(const std::string& bytes) {
    return {bytes.size(), integrity::sha256(bytes)};
}

// Feeds the bytes in pieces, as a download would. The chunk must not be 0, or the loop would never
// advance; with empty bytes update is not called at all.
bool check(const ArchiveDigest& expected, const std::string& bytes, std::size_t chunk,
           bool* tooLong = nullptr) {
    ArchiveCheck archive(expected);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // The last piece is shorter: 100000 bytes in pieces of 16384 end with one of 1696.
        archive.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    if (tooLong != nullptr) {
        *tooLong = archive.tooLong();
    }
    return archive.matches();
}

TEST(ArchiveCheck, OnlyTheExactBytesMatch) {
    const std::string zip = test_support::patternBytes(100000, 3);
    const ArchiveDigest expected = digestOf(zip);
    EXPECT_TRUE(check(expected, zip, 16384));
    EXPECT_TRUE(check(expected, zip, 7));

    std::string changed = zip;
    // One flipped bit keeps the size right, so only the digest can tell.
    changed[50000] ^= 0x01;
    EXPECT_FALSE(check(expected, changed, 16384));

    // Starts as true so that the false expected for the short archive must come from the check.
    // Missing bytes are a mismatch but not too long; a single extra byte is both.
    bool tooLong = true;
    EXPECT_FALSE(check(expected, zip.substr(0, zip.size() - 1), 16384, &tooLong));
    EXPECT_FALSE(tooLong);
    EXPECT_FALSE(check(expected, zip + "x", 16384, &tooLong));
    EXPECT_TRUE(tooLong);

    // The right bytes under a wrong size, and the right size under another digest.
    EXPECT_FALSE(check({zip.size() + 1, expected.sha256}, zip, 16384));
    EXPECT_FALSE(check(digestOf(changed), zip, 16384));
    EXPECT_TRUE(check(digestOf(""), "", 1));
}

} // namespace
