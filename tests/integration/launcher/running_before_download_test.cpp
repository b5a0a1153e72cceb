// The software still runs when the launcher finds an update of its line: the launcher says
// so before it downloads anything (the same popup as a swap refused by a file in use), so
// that the user can close it meanwhile; once it has ended, the update goes on and starts the
// new patch. Linux would let the folder be swapped under the running program; Windows would
// refuse the swap: either way the wait comes first.
#include "workflow_fixture.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

class RunningBeforeDownloadTest : public WorkflowTest {};

TEST_F(RunningBeforeDownloadTest, TheUpdateWaitsForTheProgramBeforeItsDownload) {
    const std::string line = inFolder("tavrik-0.2.x");
    fs::create_directories(line);
    const std::string program = line + "/" + exe("tavrik");
    fs::copy_file(WAITING_PROGRAM, program);
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
    test_support::ProcessOptions running;
    running.workingDirectory = line;
    test_support::ChildProcess software({program, inFolder("ready"), inFolder("release")}, running);
    ASSERT_TRUE(eventually([&] { return fs::exists(inFolder("ready")); }, 60s));
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    test_support::ProcessOptions options = nextRunOptions();
    test_support::ChildProcess launcher({"./" + exe("launcher")}, options);
    const auto told = [&] {
        return consoleOutput(options.stdoutPath).find("onSoftwareRunning: data=<0.2.1>\n") !=
               std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return told() || !launcher.running(); }, 60s));
    ASSERT_TRUE(told()) << consoleOutput(options.stdoutPath) << consoleOutput(options.stderrPath);
    // Nothing downloaded while the program runs; no progress shown over the popup.
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/tavrik-0.2.1.zip"), 0);
    EXPECT_EQ(consoleOutput(options.stdoutPath).find("onProgress: type=<2>"), std::string::npos);
    EXPECT_TRUE(launcher.running());

    write_file(inFolder("release"), "");
    ASSERT_EQ(software.waitForExit(60s), std::optional<int>(0));
    ASSERT_EQ(launcher.waitForExit(120s), std::optional<int>(255))
        << consoleOutput(options.stderrPath);
    const std::string err = consoleOutput(options.stderrPath);
    EXPECT_EQ(err.find("Error: type="), std::string::npos) << err;
    EXPECT_EQ(err.find("is in use; the swap is tried again every second"), std::string::npos)
        << err;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << err;
    EXPECT_EQ(read_file(line + "/data/payload.txt"), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

} // namespace
} // namespace launcher_test
