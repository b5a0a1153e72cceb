/*
 * Checks how one version field is parsed, how two versions are compared, and how a whole version
 * goes to text and back. The field parser is lenient: it skips leading blanks, stops at the first
 * character after the digits and keeps the low byte. The whole-version reader refuses such
 * looseness. Both must leave their output alone on refusal, so the tests load it with a known
 * value first.
 */
#include "version/version_number.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char* text;
    bool ok;
    int value;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its text instead
// of its raw bytes. It streams the pointer, so the table may hold no null text; null has a test of
// its own.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseVersionField : public testing::TestWithParam<FieldCase> {};

TEST_P(ParseVersionField, FollowsStringToIntRulesAndKeepsLowByte) {
    const FieldCase& c = GetParam();
    // No accepted case in the table yields 77, so an untouched value cannot pass for a parsed one.
    std::uint8_t out = 77;
    EXPECT_EQ(parseVersionField(c.text, out), c.ok) << "text: \"" << c.text << "\"";
    EXPECT_EQ(out, c.ok ? c.value : 77) << "text: \"" << c.text << "\"";
}

// The number is read as an int and then cut to a byte: 257 gives 1 and -1 gives 255. A number
// outside the int range, such as 2147483648, is refused, not wrapped. "0x10" gives 0 because
// reading stops at the x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVersionField,
    testing::Values(FieldCase{"0", true, 0}, FieldCase{"3", true, 3}, FieldCase{"+5", true, 5},
                    FieldCase{" 3", true, 3}, FieldCase{"\t\n 7", true, 7},
                    FieldCase{"3abc", true, 3}, FieldCase{"3 4", true, 3},
                    FieldCase{"007", true, 7}, FieldCase{"255", true, 255},
                    FieldCase{"256", true, 0}, FieldCase{"257", true, 1},
                    FieldCase{"-1", true, 255}, FieldCase{"-256", true, 0},
                    FieldCase{"2147483647", true, 255}, FieldCase{"-2147483648", true, 0},
                    FieldCase{"2147483648", false, 0}, FieldCase{"-2147483649", false, 0},
                    FieldCase{"99999999999999999999", false, 0}, FieldCase{"", false, 0},
                    FieldCase{"abc", false, 0}, FieldCase{"+", false, 0}, FieldCase{"-", false, 0},
                    FieldCase{" ", false, 0}, FieldCase{"+-3", false, 0},
                    FieldCase{"0x10", true, 0}, FieldCase{"a3", false, 0}));

TEST(ParseVersionFieldNull, NullTextIsAFormatError) {
    std::uint8_t out = 9;
    EXPECT_FALSE(parseVersionField(nullptr, out));
    EXPECT_EQ(out, 9);
}

TEST(SameLine, ComparesMajorAndMinorOnly) {
    EXPECT_TRUE(sameLine(VersionNumber{0, 2, 1}, VersionNumber{0, 2, 9}));
    EXPECT_FALSE(sameLine(VersionNumber{0, 2, 1}, VersionNumber{0, 3, 1}));
    EXPECT_FALSE(sameLine(VersionNumber{1, 2, 1}, VersionNumber{0, 2, 1}));
}

} // namespace

// What versionText writes reads back; anything else is refused and leaves the value alone.
TEST(ReadVersionText, ReadsWhatVersionTextWritesAndNothingElse) {
    for (const VersionNumber written : {VersionNumber{0, 0, 0}, VersionNumber{0, 2, 5},
                                        VersionNumber{10, 200, 255}}) {
        VersionNumber read;
        ASSERT_TRUE(readVersionText(versionText(written), read)) << versionText(written);
        EXPECT_EQ(versionText(read), versionText(written));
    }
    // Some of these fields would pass parseVersionField, which takes 256 as 0 and accepts a sign
    // or leading blanks.
    for (const char* refused : {"", "0.2", "0.2.5.1", "0.2.", ".2.5", "0.2.256", "0.2.-1",
                                " 0.2.5", "0.2.5 ", "0.2.5\n", "0.2.+5", "0x1.2.3", "0.2.0005"}) {
        VersionNumber kept{1, 2, 3};
        EXPECT_FALSE(readVersionText(refused, kept)) << refused;
        EXPECT_EQ(versionText(kept), "1.2.3") << refused;
    }
}
