// kill -9 at each step of a line install, then recover(): the line folder must be the old
// install or the new one, whole, byte for byte, and the record must name what it holds.
#include "install_fixture.h"

#include "support/files.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>

namespace fs = boost::filesystem;
using install_test::listNames;
using install_test::runDriver;
using install_test::snapshot;
using test_support::read_file;

namespace {

struct StopCase {
    const char* stopAt;        // the step the install is killed at
    const char* recoverStopAt; // the step the first recovery is killed at, or ""
    bool expectNew;
};

const StopCase s_cases[] = {
    {"unpacked:1", "", false},
    {"unpacked:300000", "", false},
    {"staged", "", true},
    {"set-aside", "", true},
    {"carry#1", "", true},
    {"carry#3", "", true},
    {"carried", "", true},
    {"renamed", "", true},
    {"marker-removed", "", true},
    {"old-removed", "", true},
    {"carry#2", "carry#1", true},
    {"set-aside", "renamed", true},
    {"renamed", "marker-removed", true},
};

class LineInterruption : public ::testing::TestWithParam<StopCase> {};

TEST_P(LineInterruption, RecoveryLeavesTheOldOrTheNewInstallWhole) {
    const StopCase c = GetParam();
    install_test::LineScenario s;
    const auto killed = runDriver(s.lineStep(), c.stopAt);
    ASSERT_EQ(killed.status, -SIGKILL) << killed.output;
    if (*c.recoverStopAt) {
        const auto again = runDriver(s.recoverStep(), c.recoverStopAt);
        ASSERT_EQ(again.status, -SIGKILL) << again.output;
    }
    const auto recovered = runDriver(s.recoverStep());
    ASSERT_EQ(recovered.status, 0) << recovered.output;

    EXPECT_EQ(snapshot(s.line()), c.expectNew ? s.newTree() : s.oldTree());
    EXPECT_EQ(read_file(s.base() + "/record.txt"), c.expectNew ? "0.2.5" : "0.2.4");
    EXPECT_TRUE(listNames(s.temp()).empty());

    // Nothing is left to do, and an install runs on as usual.
    const auto idle = runDriver(s.recoverStep());
    ASSERT_EQ(idle.status, 0) << idle.output;
    EXPECT_EQ(snapshot(s.line()), c.expectNew ? s.newTree() : s.oldTree());
    const auto install = runDriver(s.lineStep());
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(snapshot(s.line()), s.newTree());
}

std::string caseName(const ::testing::TestParamInfo<StopCase>& info) {
    std::string name = std::string(info.param.stopAt) + "_" + info.param.recoverStopAt;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, LineInterruption, ::testing::ValuesIn(s_cases), caseName);

} // namespace
