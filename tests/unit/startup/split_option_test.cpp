#include "startup/command_line.h"

#include <gtest/gtest.h>

namespace {

// Parameterised cases are named by their index; the case itself prints on failure.
struct SplitCase {
    const char* argument;
    bool isOption;
    const char* key;
    const char* value;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) {
    return out << "'" << c.argument << "'";
}

class SplitOptionTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitOptionTest, SplitsAtMarkerAndFirstEquals) {
    const SplitCase& c = GetParam();
    std::string key = "untouched-key";
    std::string value = "untouched-value";
    EXPECT_EQ(splitOption(c.argument, key, value), c.isOption);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitOptionTest,
    ::testing::Values(SplitCase{"--remove=/tmp/x", true, "remove", "/tmp/x"},
                      SplitCase{"plain", false, "untouched-key", "untouched-value"},
                      SplitCase{"-single=dash", false, "untouched-key", "untouched-value"},
                      SplitCase{"--flag", true, "flag", ""}, SplitCase{"--key=", true, "key", ""},
                      SplitCase{"--=value", true, "", "value"}, SplitCase{"--", true, "", ""},
                      // Only the first "=" splits; later ones belong to the value.
                      SplitCase{"--unzip=a=b", true, "unzip", "a=b"},
                      // Text before the marker is ignored.
                      SplitCase{"junk--softwarever=vantorium-0.2", true, "softwarever",
                                "vantorium-0.2"},
                      // An "=" before the marker does not end the key, but still starts the value.
                      SplitCase{"a=b--key", true, "key", "b--key"},
                      // The first "--" is the marker, so a second one is part of the key.
                      SplitCase{"----x=1", true, "--x", "1"},
                      SplitCase{"--notoccupied=/path with blank/launcher", true, "notoccupied",
                                "/path with blank/launcher"}));

} // namespace
