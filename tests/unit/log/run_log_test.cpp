#include "log/run_log.h"

#include "report/report.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

TEST(LogTimeStampTest, UtcToTheMillisecond) {
    using namespace std::chrono;
    // 2026-12-21 03:26:01.234 UTC.
    const system_clock::time_point when{milliseconds(1797823561234LL)};
    EXPECT_EQ(logTimeStamp(when), "2026-12-21T03:26:01.234Z");
    EXPECT_EQ(logTimeStamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(ProxyCredentialsTest, TheUserInformationOfAProxySetting) {
    EXPECT_EQ(proxyCredentials("http://agent:pa55@proxy:3128"), "agent:pa55");
    EXPECT_EQ(proxyCredentials("agent:pa55@proxy:3128"), "agent:pa55");
    EXPECT_EQ(proxyCredentials("http://a:b@c@proxy:3128/"), "a:b@c");
    EXPECT_EQ(proxyCredentials("http://proxy:3128"), "");
    EXPECT_EQ(proxyCredentials("http://proxy:3128/x@y"), "");
    EXPECT_EQ(proxyCredentials(""), "");
}

// One log per process: lines before the opening are held and come first, in order;
// rotating keeps the previous file as ".1".
TEST(RunLogFileTest, HeldLinesComeFirstThenEveryLineAsReported) {
    test_support::TempDir dir;
    const std::string file = dir / "launcher.log";
    test_support::write_file(file, "previous run\n");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    holdRunLog();
    holdRunLog(); // once per process
    report(ReportLevel::Error, "early", "held.");
    reportLine(ReportLevel::Output, "echo=1");
    ASSERT_TRUE(openRunLog(file, LogOpening::Rotate));
    EXPECT_EQ(test_support::read_file(dir / "launcher.log.1"), "previous run\n");
    report(ReportLevel::Warning, "late", "written at once.");
    const std::string log = test_support::read_file(file);
    EXPECT_TRUE(openRunLog(dir / "other.log", LogOpening::Append)); // already open: nothing
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const std::string stamp = "2026-12-21T03:26:01.234Z ";
    const std::vector<std::string> expected{"Error[early]: held.", "echo=1",
                                            "Warning[late]: written at once."};
    std::size_t at = 0;
    for (const std::string& line : expected) {
        ASSERT_LE(at + stamp.size() + line.size() + 1, log.size()) << log;
        EXPECT_EQ(log.substr(at + stamp.size(), line.size() + 1), line + "\n") << log;
        at += stamp.size() + line.size() + 1;
    }
    EXPECT_EQ(at, log.size()) << log;
    EXPECT_FALSE(boost::filesystem::exists(dir / "other.log"));
}

} // namespace
