// The key list of the build setting, and the hex reading under it.

#include "integrity/hex.h"
#include "integrity/public_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kA = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// Upper case on purpose: reading takes both cases, toHex writes lower case, so this key comes back
// as lowerB.
const std::string kB = "3D4017C3E843895A92B70AA74D1B7EBC9C982CCF2EC4968CC0CD55F12AF4660C";

std::vector<std::string> asHex(const std::vector<integrity::PublicKey>& keys) {
    std::vector<std::string> out;
    for (const integrity::PublicKey& key : keys) {
        out.push_back(integrity::toHex(key));
    }
    return out;
}

// An empty list is valid and means no keys. A repeated key is kept twice, not merged.
TEST(PublicKeys, ListsThatAreRead) {
    const std::string lowerB = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
    const struct {
        std::string list;
        std::vector<std::string> keys;
    } cases[] = {
        {"", {}},
        {kA, {kA}},
        {kB, {lowerB}},
        {kA + "," + kB, {kA, lowerB}},
        {kA + "," + kA, {kA, kA}},
    };
    for (const auto& c : cases) {
        // Starts with three keys, so the parse has to replace the content: for the empty list none
        // may remain.
        std::vector<integrity::PublicKey> keys(3);
        ASSERT_TRUE(integrity::parsePublicKeys(c.list, keys)) << c.list;
        EXPECT_EQ(asHex(keys), c.keys) << c.list;
    }
}

// A list is taken whole or not at all: in kA + "," the first key is good, yet nothing is stored.
// Separators are single commas without spaces.
TEST(PublicKeys, ListsThatAreRefusedLeaveTheKeysAlone) {
    const std::string refused[] = {
        ",",       kA + ",",         "," + kA, kA + ",," + kB,         kA + ", " + kB, " " + kA,
        kA + "\n", kA.substr(0, 63), kA + "0", kA.substr(0, 63) + "g", kA + ";" + kB,
    };
    for (const std::string& list : refused) {
        std::vector<integrity::PublicKey> keys(1);
        // A recognisable fill, so a partly written key would show.
        keys[0].fill(7);
        EXPECT_FALSE(integrity::parsePublicKeys(list, keys)) << "'" << list << "'";
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0][0], 7);
    }
}

TEST(Hex, RoundTripAndRefusals) {
    std::array<std::uint8_t, 3> bytes{0x00, 0xab, 0xff};
    EXPECT_EQ(integrity::toHex(bytes), "00abff");
    std::array<std::uint8_t, 3> read{};
    EXPECT_TRUE(integrity::fromHex("00ABff", read));
    EXPECT_EQ(read, bytes);
    // Three bytes need exactly six digits. "0xabff" and "00 abf" have the right length and fail on
    // a character.
    for (const char* bad : {"", "00abf", "00abff0", "00 abf", "0xabff", "00abfg"}) {
        EXPECT_FALSE(integrity::fromHex(bad, read)) << bad;
    }
}

} // namespace
