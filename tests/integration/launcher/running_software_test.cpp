// Windows: a file of the line folder that an update replaces is held, and a process works
// in that folder, where the launcher cannot tell it beforehand (the process's image is not
// the line's program: a scanner, or the software started through another program). Windows
// (and Wine) refuse to rename such a folder; the launcher says so, keeps the old install
// whole and recorded, and swaps once the folder is free. (The line's own program running is
// seen before the download: running_before_download_test.cpp.)
#include "workflow_fixture.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

class RunningSoftwareTest : public WorkflowTest {
protected:
    // Installs line 0.2.x at 0.2.0 and starts the holder from outside it, in the line folder:
    // it holds the line's program until "release" appears in the launcher folder.
    void startOldLine() {
        const std::string line = inFolder("tavrik-0.2.x");
        fs::create_directories(line + "/data");
        fs::copy_file(FILE_HOLDER, line + "/" + exe("tavrik"));
        write_file(line + "/data/obsolete.txt", "0.2.0");
        write_file(line + "/user.cfg", "the user's setting");
        write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
        const std::string held = line + "/" + exe("tavrik");
        const std::string program = m_root / exe("holder");
        fs::copy_file(FILE_HOLDER, program);
        // In its folder, as the launcher starts it: Windows and Wine refuse to rename a
        // folder that is a process's working directory.
        test_support::ProcessOptions options;
        options.workingDirectory = line;
        m_holder = std::make_unique<test_support::ChildProcess>(
            std::vector<std::string>{program, held, inFolder("held"), inFolder("release")},
            options);
        ASSERT_TRUE(eventually([&] { return fs::exists(inFolder("held")); }, 60s));
    }

    std::unique_ptr<test_support::ChildProcess> m_holder;
};

TEST_F(RunningSoftwareTest, TheUpdateWaitsForItWithTheOldInstallWholeThenSwaps) {
    startOldLine();
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {"data/obsolete.txt"}}});

    test_support::ProcessOptions options = nextRunOptions();
    test_support::ChildProcess launcher({"./" + exe("launcher")}, options);
    ASSERT_TRUE(eventually(
        [&] {
            return consoleOutput(options.stdoutPath).find("onSoftwareRunning: data=<0.2.1>\n") !=
                   std::string::npos;
        },
        60s))
        << consoleOutput(options.stderrPath);
    // While it waits, the old install stands whole and recorded, with no error shown.
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/obsolete.txt")), "0.2.0");
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/user.cfg")), "the user's setting");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_TRUE(launcher.running());

    write_file(inFolder("release"), "");
    ASSERT_EQ(m_holder->waitForExit(60s), std::optional<int>(0));
    const std::optional<int> status = launcher.waitForExit(120s);

    ASSERT_EQ(status, std::optional<int>(255)) << consoleOutput(options.stderrPath);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << consoleOutput(options.stderrPath);
    const std::string err = consoleOutput(options.stderrPath);
    EXPECT_EQ(err.find("Error: type="), std::string::npos) << err;
    EXPECT_NE(err.find("is in use; the swap is tried again every second"), std::string::npos)
        << err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x/data/obsolete.txt")));
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/user.cfg")), "the user's setting");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

} // namespace
} // namespace launcher_test
