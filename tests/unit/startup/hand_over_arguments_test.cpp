// The hand-over's arguments: formatted whole and in order, paths made absolute.
#include "startup/hand_over.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

TEST(HandOverArguments, StayWholeAndInOrder) {
    const std::vector<std::string> arguments = formatArguments(
        {"--notoccupied=%1%", "--unzip=%2%"}, "/a b/launcher", "/a b/.temp/l 1.zip");
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], "--notoccupied=/a b/launcher");
    EXPECT_EQ(arguments[1], "--unzip=/a b/.temp/l 1.zip");
    // A value holding a placeholder is inserted as it is, not formatted again.
    EXPECT_EQ(formatArguments({"--remove=%2%"}, "x", "%1%")[0], "--remove=%1%");
}

TEST(HandOverArguments, AbsolutePathsKeepTheirRoot) {
    const fs::path absolute = fs::current_path().root_path() / "already/abs";
    EXPECT_EQ(absoluteOrSame(absolute), absolute);
    const fs::path made = absoluteOrSame("relative/file");
    EXPECT_TRUE(made.is_absolute());
    EXPECT_EQ(made, fs::current_path() / "relative/file");
}

} // namespace
