#include "report/report.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// One added target for the whole program: targets stay for the process.
struct Collected {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Collected& collected() {
    static Collected* s_collected = [] {
        auto* made = new Collected;
        addReportTarget([made](ReportLevel, const std::string& line) {
            std::lock_guard<std::mutex> lock(made->mutex);
            made->lines.push_back(line);
        });
        return made;
    }();
    return *s_collected;
}

std::vector<std::string> takeLines() {
    Collected& c = collected();
    std::lock_guard<std::mutex> lock(c.mutex);
    std::vector<std::string> lines;
    lines.swap(c.lines);
    return lines;
}

TEST(ReportTest, LinesHaveTheHouseFormOnStderrAndOnEveryTarget) {
    (void)takeLines();
    testing::internal::CaptureStderr();
    reportFailed("asHttpDownload", "curl_easy_perform");
    reportFailedOn("startSoftware", "start", "/a b/x");
    report(ReportLevel::Error, "onError", "type=<2> cause: transfer.");
    report(ReportLevel::Warning, "initGui", "font missing");
    reportLine(ReportLevel::Error, "Error: type=<3> data=<0.2.1>");
    const std::string expected = "Error[asHttpDownload]: curl_easy_perform failed.\n"
                                 "Error[startSoftware]: start </a b/x> failed.\n"
                                 "Error[onError]: type=<2> cause: transfer.\n"
                                 "Warning[initGui]: font missing\n"
                                 "Error: type=<3> data=<0.2.1>\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    std::string joined;
    for (const std::string& line : takeLines())
        joined += line;
    EXPECT_EQ(joined, expected);
}

// Notes reach the targets (the log) alone, redacted like any line.
TEST(ReportTest, NotesGoToTheTargetsAloneNeverToTheConsole) {
    (void)takeLines();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reportNote("run", "fetching <https://user:secret@host.example/m.xml?token=1>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<std::string> lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Note[run]: fetching <https://", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("token"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
}

// Output lines go to standard output and to the targets; URLs lose their query there too.
TEST(ReportTest, OutputLinesGoToStdoutAndEveryTarget) {
    (void)takeLines();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reportLine(ReportLevel::Output, "softwarever=vantorium-0.2");
    reportLine(ReportLevel::Output, "url=https://me:pw@h/x.zip?token=1\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string expected = "softwarever=vantorium-0.2\nurl=https://h/x.zip\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    std::string joined;
    for (const std::string& line : takeLines())
        joined += line;
    EXPECT_EQ(joined, expected);
}

// Lines of many threads arrive whole at the target: no line is cut or mixed with another.
TEST(ReportTest, LinesOfManyThreadsArriveWhole) {
    (void)takeLines();
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                report(ReportLevel::Error, "thread",
                       std::to_string(t) + ":" + std::to_string(i) + std::string(300, 'x'));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string err = testing::internal::GetCapturedStderr();
    std::set<std::string> expected;
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i)
            expected.insert("Error[thread]: " + std::to_string(t) + ":" + std::to_string(i) +
                            std::string(300, 'x') + "\n");
    const std::vector<std::string> lines = takeLines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    std::istringstream stream(err);
    std::set<std::string> fromStderr;
    for (std::string line; std::getline(stream, line);)
        fromStderr.insert(line + "\n");
    EXPECT_EQ(fromStderr, expected);
}

} // namespace
