// Ed25519 verification with the test vectors of RFC 8032, section 7.1.

#include "integrity/ed25519.h"
#include "integrity/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using integrity::PublicKey;
using integrity::Signature;

// Key, message and signature are all hex, two digits a byte.
struct Vector {
    const char* name;
    const char* publicKey;
    std::string message; // hex
    const char* signature;
};

// The messages are 0, 1, 2 and 64 bytes long. Signatures are split over adjacent literals that
// join into 128 digits, so a piece can be any length as long as the sum holds.
const Vector kVectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8"
     "c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "65"
     "94a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "b"
     "bd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "03"
     "03dca179c138ac17ad9bef1177331a704"},
};

struct Parsed {
    PublicKey key;
    std::string message;
    Signature signature;
};

// Decodes one vector. A bad digit is reported but does not stop the test, because the expectations
// here are not fatal.
Parsed parse(const Vector& v) {
    Parsed p;
    EXPECT_TRUE(integrity::fromHex(v.publicKey, p.key));
    EXPECT_TRUE(integrity::fromHex(v.signature, p.signature));
    // fromHex writes through a bare pointer, so the room must exist first: "72" needs one byte,
    // the empty message none.
    p.message.resize(v.message.size() / 2);
    EXPECT_TRUE(integrity::fromHex(v.message, reinterpret_cast<std::uint8_t*>(p.message.data()),
                                   p.message.size()));
    return p;
}

TEST(Ed25519, Rfc8032VectorsVerify) {
    for (const Vector& v : kVectors) {
        const Parsed p = parse(v);
        EXPECT_TRUE(integrity::verifySignature(p.message, p.signature, p.key)) << v.name;
    }
}

// Starts from a triple that verifies and alters one part at a time, so each refusal has a single
// cause.
TEST(Ed25519, AnyChangeBreaksTheSignature) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        const Parsed p = parse(v);
        // The added zero byte counts because the string carries its own length; this also gives
        // the empty message a changed form.
        std::string longer = p.message + '\0';
        EXPECT_FALSE(integrity::verifySignature(longer, p.signature, p.key));
        // back() on an empty string is undefined, so TEST 1 skips this step.
        if (!p.message.empty()) {
            std::string changed = p.message;
            changed.back() ^= 0x01;
            EXPECT_FALSE(integrity::verifySignature(changed, p.signature, p.key));
        }
        // First and last byte of each 32-byte half of the signature: R is bytes 0 to 31, S is
        // bytes 32 to 63.
        for (std::size_t byte : {0, 31, 32, 63}) {
            Signature changed = p.signature;
            changed[byte] ^= 0x80;
            EXPECT_FALSE(integrity::verifySignature(p.message, changed, p.key)) << byte;
        }
        PublicKey otherKey = p.key;
        otherKey[0] ^= 0x01;
        EXPECT_FALSE(integrity::verifySignature(p.message, p.signature, otherKey));
    }
}

// One matching pair of signature and key is enough, at any position in the lists. An empty list on
// either side gives false.
TEST(Ed25519, AnySignatureUnderAnyKey) {
    const Parsed one = parse(kVectors[1]);
    const Parsed two = parse(kVectors[2]);
    using integrity::verifiedByAnyKey;
    EXPECT_TRUE(verifiedByAnyKey(one.message, {two.signature, one.signature}, {two.key, one.key}));
    EXPECT_TRUE(verifiedByAnyKey(one.message, {one.signature}, {two.key, one.key}));
    // This signature is good for its own key, which is in the list, but it was made over the other
    // vector's message.
    EXPECT_FALSE(verifiedByAnyKey(one.message, {two.signature}, {two.key, one.key}));
    EXPECT_FALSE(verifiedByAnyKey(one.message, {one.signature}, {two.key}));
    EXPECT_FALSE(verifiedByAnyKey(one.message, {one.signature}, {}));
    EXPECT_FALSE(verifiedByAnyKey(one.message, {}, {one.key}));
}

} // namespace
