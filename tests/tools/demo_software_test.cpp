// The demo software: the version it reports comes from the file beside its
// executable, and it leaves a marker in its working directory. Also the whole
// vendor path: a published zip unpacked by the launcher's extractor still runs.

#include "tool_process.h"

#include "support/files.h"
#include "support/temp_dir.h"
#include "zip/zip_extract.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cctype>
#include <sstream>

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::runProcess;
using test_support::TempDir;

// Whether `text` is `before`, a UTC time "YYYY-MM-DDThh:mm:ssZ", then `after`.
// (Hand-written: std::regex trips GCC 12's uninitialised-use warning under ASan.)
bool hasTimeBetween(const std::string& text, const std::string& before, const std::string& after) {
    // In the pattern a 'd' stands for one digit and each other character for itself. That works
    // because the fixed characters are only '-', 'T', ':' and 'Z'.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    // The length test comes first so that the later offsets and indexes stay inside `text`. With a
    // 5-character `before` and an empty `after`, `text` must have exactly 5 + 20 + 0 = 25
    // characters. rfind(before, 0) can match only at position 0, which makes it a prefix test.
    if (text.size() != before.size() + shape.size() + after.size() || text.rfind(before, 0) != 0 ||
        text.compare(before.size() + shape.size(), std::string::npos, after) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[before.size() + i];
        // Only the shape is checked, not the calendar: "9999-99-99T99:99:99Z" passes. The cast is
        // needed because isdigit is undefined for negative char values.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) {
            return false;
        }
    }
    return true;
}

// getline drops the '\n' and reports no extra line after a final one, so "a\nb\n" and "a\nb" both
// give two lines and an empty text gives none. A '\r' stays in its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (std::istringstream in(text); std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Both display variables are removed so that a run gives the same result on a desktop and on a
// build machine. `seconds` still matters without a display: the tests expect a different last
// marker line for "0" than for "5".
ProcessOptions headless(const std::string& cwd, const std::string& seconds) {
    ProcessOptions options;
    options.workingDirectory = cwd;
    options.setEnv["VANTORIUM_WINDOW_SECONDS"] = seconds;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
}

// A null versionFile and an empty one are separate cases: the first writes no file at all, the
// second a file without content. Both must be reported as "unknown".
struct VersionCase {
    const char* name;
    const char* versionFile; // nullptr: no file
    const char* reported;
};

class DemoSoftwareVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DemoSoftwareVersion, ReportsTheVersionBesideItsExecutable) {
    TempDir temp("tools-demo");
    const std::string program = tools_test::installDemoSoftware(temp / "bin");
    if (GetParam().versionFile) {
        test_support::write_file(temp / "bin/version.txt", GetParam().versionFile);
    }
    // A decoy: a program that looked in its working directory would report 9.9.9, which none of
    // the cases expects.
    test_support::write_file(temp / "run/version.txt", "9.9.9\n"); // never the working dir's

    const std::string cwd = temp / "run";
    const ProcessResult result = runProcess({program}, headless(cwd, "0"));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string version = GetParam().reported;
    const std::vector<std::string> console = lines(result.output);
    // ASSERT, not EXPECT, because console[0] is read next. The second console line is only
    // counted, its text is not compared.
    ASSERT_EQ(console.size(), 2u) << result.output;
    // The whole line must match, so a '\r' or a second line of the version file that leaked into
    // the version would change the length and fail here.
    EXPECT_TRUE(hasTimeBetween(console[0], "vantorium " + version + " started at ", " in " + cwd))
        << console[0];

    const std::vector<std::string> marker =
        lines(test_support::read_file(temp / "run/vantorium-started.txt"));
    ASSERT_EQ(marker.size(), 2u);
    EXPECT_TRUE(hasTimeBetween(marker[0], "vantorium " + version + " started at ", ""))
        << marker[0];
    // This ending belongs to a window time of "0", where the program is told not to open a window.
    EXPECT_TRUE(hasTimeBetween(marker[1], "no window wanted, ended at ", "")) << marker[1];
}

// The name field becomes the suffix of the test's name, so it must be unique and hold only
// letters, digits and underscores. "WindowsLineEnd" has both a '\r' and a second line, and neither
// may reach the reported version.
INSTANTIATE_TEST_SUITE_P(VersionFiles, DemoSoftwareVersion,
                         ::testing::Values(VersionCase{"Plain", "0.2.5\n", "0.2.5"},
                                           VersionCase{"WindowsLineEnd", "0.10.0\r\nsecond line\n",
                                                       "0.10.0"},
                                           VersionCase{"NoLineEnd", "1.2.3", "1.2.3"},
                                           VersionCase{"Empty", "", "unknown"},
                                           VersionCase{"Missing", nullptr, "unknown"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DemoSoftware, WithoutADisplayItSkipsTheWindowAndStillSucceeds) {
    TempDir temp("tools-demo");
    const std::string program = tools_test::installDemoSoftware(temp / "bin");
    boost::filesystem::create_directories(temp / "run");
    // A stale marker from an earlier start is replaced, not appended to.
    test_support::write_file(temp / "run/vantorium-started.txt", "stale\nstale\nstale\n");
    // Five seconds ask for a window, so here it is the missing display, not a time of "0", that
    // makes the program go without one.
    const ProcessResult result = runProcess({program}, headless(temp / "run", "5"));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> marker =
        lines(test_support::read_file(temp / "run/vantorium-started.txt"));
    // The stale file had three lines: appending would leave five, a replaced marker has two.
    ASSERT_EQ(marker.size(), 2u);
    EXPECT_EQ(marker[1].rfind("no display, no window, ended at ", 0), 0u) << marker[1];
}

TEST(DemoSoftware, FailsWhenItCannotLeaveItsMarker) {
    TempDir temp("tools-demo");
    const std::string program = tools_test::installDemoSoftware(temp / "bin");
    // The marker's name is taken by a folder, so the file cannot be written (even as root).
    boost::filesystem::create_directories(temp / "run/vantorium-started.txt");
    const ProcessResult result = runProcess({program}, headless(temp / "run", "0"));
    // EXPECT lets the message check below run as well, so a wrong status still shows what the
    // program printed.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot write vantorium-started.txt"), std::string::npos)
        << result.output;
}

// Follows one build through the chain: the publish tool packs the folder into a zip, ExtractZip
// unpacks it and the unpacked program is started. A fault in either step shows as a missing file,
// a failed start or a wrong version.
TEST(PublishedDemoSoftware, RunsAfterTheLauncherExtractorUnpackedIt) {
    TempDir temp("tools-chain");
    tools_test::installDemoSoftware(temp / "build");
    test_support::write_file(temp / "build/version.txt", "0.2.5\n");
    test_support::write_file(temp / "build/data/readme.txt", "hello\n");
    // Nothing is fetched from the base URL: the zip is taken straight from the site folder.
    const ProcessResult published = tools_test::runPublish(
        {"software", "--site", temp / "site", "--key", "vantorium", "--version", "0.2.5", "--from",
         temp / "build", "--base-url", "https://127.0.0.1:1/"});
    ASSERT_EQ(published.status, 0) << published.output;

    // The slash at the end is needed, because the paths below are made by plain concatenation, as
    // in line + "vantorium".
    const std::string line = temp / "launcher/vantorium-0.2.x/";
    ASSERT_TRUE(ExtractZip(temp / "site/vantorium-0.2.5.zip", line, nullptr));
    EXPECT_EQ(test_support::read_file(line + "data/readme.txt"), "hello\n");

    // Started the way the launcher starts it: absolute path, its folder as working dir.
    const ProcessResult run = runProcess({line + "vantorium"}, headless(line, "0"));
    ASSERT_EQ(run.status, 0) << run.output;
    // The version in the marker shows that version.txt landed beside the executable, since without
    // it the program would report "unknown".
    EXPECT_EQ(
        test_support::read_file(line + "vantorium-started.txt").rfind("vantorium 0.2.5 started", 0),
        0u);
}

} // namespace
