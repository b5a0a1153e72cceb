// LAUNCHER_PUBLIC_KEYS as a launcher reads it from its generated build settings.

#include "build_settings.h"
#include "integrity/hex.h"
#include "integrity/public_keys.h"

#include <gtest/gtest.h>

namespace {

// Both the keys and their order are fixed here, so a build configured with another list fails.
// They are the public keys of TEST 1 and TEST 2 in the Ed25519 vectors.
TEST(BuildSettingsKeys, TheCompiledInListParsesToTheConfiguredKeys) {
    std::vector<integrity::PublicKey> keys;
    ASSERT_TRUE(integrity::parsePublicKeys(build::kPublicKeys, keys)) << build::kPublicKeys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(integrity::toHex(keys[0]),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(integrity::toHex(keys[1]),
              "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
}

} // namespace
