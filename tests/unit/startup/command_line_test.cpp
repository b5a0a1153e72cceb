// Reading the command line: a value, pure, whatever the arguments.
#include "startup/command_line.h"

#include "support/arguments.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using test_support::TempDir;

namespace {

// Reading the command line is pure: a value, no output, no launcher, no file touched.
TEST(ReadCommandLineTest, ReturnsTheKnownOptionsWithoutActing) {
    TempDir dir;
    test_support::write_file(dir / "unziper/launcher", "copy");
    std::vector<std::string> arguments{"launcher", "--remove=" + (dir / "unziper"),
                                       "--notoccupied=", "--softwarever=vantorium-1.2", "--x"};
    test_support::Arguments argv(arguments);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<CommandLine> line = readCommandLine(argv.argc(), argv.argv());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(line);
    EXPECT_TRUE(fs::exists(dir / "unziper/launcher"));
    EXPECT_EQ(line->remove, std::optional<std::string>(dir / "unziper"));
    EXPECT_FALSE(line->notOccupied) << "an empty value means absent";
    EXPECT_FALSE(line->unzip);
    ASSERT_TRUE(line->requested);
    EXPECT_EQ(line->requested->key, "vantorium");
    EXPECT_EQ(unsigned(line->requested->version.minor), 2u);
    const std::vector<std::pair<std::string, std::string>> echoed{{"remove", dir / "unziper"},
                                                                  {"notoccupied", ""},
                                                                  {"softwarever", "vantorium-1.2"},
                                                                  {"x", ""}};
    EXPECT_EQ(line->echoed, echoed);
    EXPECT_EQ(line->unknownOptions, std::vector<std::string>{"x"});
    EXPECT_FALSE(line->help);
    EXPECT_FALSE(readCommandLine(0, argv.argv()));
    EXPECT_FALSE(readCommandLine(1, nullptr));
}

// "--help" anywhere asks for the usage; the known options raise no warning.
TEST(ReadCommandLineTest, HelpAndTheKnownOptions) {
    std::vector<std::string> arguments{"launcher",   "--softwarever=vantorium-0.2",
                                       "x--help",    "--notoccupied=a",
                                       "--remove=b", "--unzip=c"};
    test_support::Arguments argv(arguments);
    const std::optional<CommandLine> line = readCommandLine(argv.argc(), argv.argv());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->help);
    EXPECT_TRUE(line->unknownOptions.empty());
}

// Every spelling of help asks for the usage; other words that are no options are kept,
// in order, to be reported as ignored.
TEST(ReadCommandLineTest, HelpSpellingsAndIgnoredArguments) {
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {{"-h"}, true, {}},
        {{"/?"}, true, {}},
        {{"help"}, true, {}},
        {{"--help"}, true, {}},
        {{"run", "-h"}, true, {"run"}},
        {{"-help", "/h", "HELP", "-?"}, false, {"-help", "/h", "HELP", "-?"}},
        {{"--softwarever=vantorium-0.2", "extra", "-x"}, false, {"extra", "-x"}},
        {{"--x", "-"}, false, {"-"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"launcher"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test_support::Arguments argv(arguments);
        const std::optional<CommandLine> line = readCommandLine(argv.argc(), argv.argv());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->help, c.help) << arguments[1];
        EXPECT_EQ(line->ignoredArguments, c.ignored) << arguments[1];
    }
}

// The unziper copy never reads the software version, not even to refuse it.
TEST(ReadCommandLineTest, UnzipLeavesTheSoftwareVersionUnread) {
    std::vector<std::string> arguments{"launcher", "--softwarever=bad", "--unzip=/x.zip"};
    test_support::Arguments argv(arguments);
    const std::optional<CommandLine> line = readCommandLine(argv.argc(), argv.argv());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->unzip, std::optional<std::string>("/x.zip"));
    EXPECT_FALSE(line->requested);
    EXPECT_FALSE(line->refusedSoftwareVersion);
}

} // namespace
