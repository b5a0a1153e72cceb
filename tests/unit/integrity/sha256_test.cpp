// SHA-256 against the FIPS 180 examples and against libsodium's separate
// implementation, fed in chunks of awkward sizes.

#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <stdexcept>
#include <string>

namespace {

using integrity::Sha256;
using integrity::sha256;
using integrity::toHex;

// The same digest from libsodium, so the expected value does not depend on the code under test.
std::string referenceHex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return toHex(digest, sizeof digest);
}

// Hashes through update in pieces; the chunk must not be 0. Empty input reaches finish without any
// update.
std::string chunkedHex(const std::string& bytes, std::size_t chunk) {
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        hash.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    return toHex(hash.finish());
}

TEST(Sha256, KnownDigests) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20) + " (" + std::to_string(c.input.size()) + " bytes)");
        EXPECT_EQ(toHex(sha256(c.input)), c.digest);
        // 63, 64 and 65 lie around the 64-byte block, so pieces end just before, on and just after
        // its edge.
        for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 4097u}) {
            // For the million bytes a chunk of 3 is skipped too, as it makes 333333 pieces; 63
            // makes 15873 and runs.
            if (c.input.size() / chunk < 100000) { // one byte at a time only for short inputs
                EXPECT_EQ(chunkedHex(c.input, chunk), c.digest) << "chunk " << chunk;
            }
        }
    }
}

// Most of these sizes do not divide into blocks, so buffered remainders of many lengths are
// carried between updates. The last size passes the whole input at once.
TEST(Sha256, OneMebibyteInOddChunksMatchesLibsodium) {
    const std::string bytes = test_support::patternBytes(1 << 20);
    const std::string expected = referenceHex(bytes);
    for (std::size_t chunk : {std::size_t{7}, std::size_t{1000}, std::size_t{16383},
                              std::size_t{65537}, std::size_t{1} << 20}) {
        EXPECT_EQ(chunkedHex(bytes, chunk), expected) << "chunk " << chunk;
    }
}

TEST(Sha256, EveryLengthAroundTheBlockPaddingMatchesLibsodium) {
    // 55, 56 and 64 bytes are where the length field moves to another block.
    const std::string bytes = test_support::patternBytes(200, 7);
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, 56 needs a
    // second. Going up to 200 repeats that edge in the second and third block.
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const std::string input = bytes.substr(0, size);
        ASSERT_EQ(toHex(sha256(input)), referenceHex(input)) << size << " bytes";
    }
}

// A null pointer with length 0 must be accepted, and empty input between "ab" and "c" must not
// disturb the buffered bytes.
TEST(Sha256, EmptyUpdatesChangeNothing) {
    Sha256 hash;
    hash.update("ab");
    hash.update(nullptr, 0);
    hash.update("");
    hash.update("c");
    EXPECT_EQ(toHex(hash.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// finish can be called once per object; the second call throws instead of returning a digest.
TEST(Sha256, SecondFinishIsRefused) {
    Sha256 hash;
    hash.update("abc");
    (void)hash.finish();
    EXPECT_THROW((void)hash.finish(), std::logic_error);
}

TEST(Sha256, MovedHashGoesOn) {
    Sha256 first;
    first.update("a");
    // The pending "a" has to travel with the move, or the result would be the digest of "bc". The
    // source is not used again.
    Sha256 second = std::move(first);
    second.update("bc");
    EXPECT_EQ(toHex(second.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
