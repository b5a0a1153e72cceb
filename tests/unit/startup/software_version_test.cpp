#include "startup/software_version_option.h"

#include <gtest/gtest.h>

namespace {

// Parameterised cases are named by their index; the case itself prints on failure.
struct VersionCase {
    const char* value;
    bool accepted;
    const char* key;
    unsigned major;
    unsigned minor;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
    return out << "'" << c.value << "'";
}

class SoftwareVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SoftwareVersionTest, ReadsKeyMajorMinorOrRefuses) {
    const VersionCase& c = GetParam();
    const SoftwareVersionRead read = parseSoftwareVersion(c.value);
    ASSERT_EQ(read.ok(), c.accepted) << c.value;
    if (c.accepted) {
        EXPECT_EQ(read.value().key, c.key);
        EXPECT_EQ(unsigned(read.value().version.major), c.major);
        EXPECT_EQ(unsigned(read.value().version.minor), c.minor);
        EXPECT_EQ(unsigned(read.value().version.patch), 0u);
    } else {
        EXPECT_FALSE(read.cause().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoftwareVersionTest,
    ::testing::Values(
        VersionCase{"vantorium-0.2", true, "vantorium", 0, 2},
        VersionCase{"vantorium-0.10", true, "vantorium", 0, 10},
        VersionCase{"tavrik-12.255", true, "tavrik", 12, 255},
        // Each number keeps its low 8 bits.
        VersionCase{"vantorium-256.257", true, "vantorium", 0, 1},
        // The key ends at the first "-"; what follows the minor number is not read.
        VersionCase{"a-1.2-3", true, "a", 1, 2},
        VersionCase{"vantorium-0.2.5", true, "vantorium", 0, 2},
        VersionCase{"vantorium-1.20rc1", true, "vantorium", 1, 20},
        VersionCase{"vantorium", false, "", 0, 0}, VersionCase{"vantorium-02", false, "", 0, 0},
        VersionCase{"vantorium-.2", false, "", 0, 0}, VersionCase{"vantorium-0.", false, "", 0, 0},
        VersionCase{"vantorium-x.2", false, "", 0, 0},
        VersionCase{"vantorium- 0.2", false, "", 0, 0},
        VersionCase{"vantorium-+1.2", false, "", 0, 0},
        VersionCase{"vantorium-1..2", false, "", 0, 0},
        VersionCase{"vantorium--1.2", false, "", 0, 0}, VersionCase{"-0.2", false, "", 0, 0},
        VersionCase{".-0.2", false, "", 0, 0}, VersionCase{"..-0.2", false, "", 0, 0},
        VersionCase{"../x-0.2", false, "", 0, 0}, VersionCase{"sub/key-0.2", false, "", 0, 0},
        VersionCase{"sub\\key-0.2", false, "", 0, 0},
        VersionCase{"vantorium-99999999999.2", false, "", 0, 0}));

} // namespace
