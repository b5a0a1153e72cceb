// The platform layer with real processes: detached starts, the running
// executable's path, and the probe that tells a file in use.
#include "launcher/launcher.h"
#include "platform/file_in_use.h"
#include "platform/process.h"
#include "startup/command_line.h"
#include "startup/hand_over.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::ProcessOptions;
using test_support::TempDir;

namespace {

void writeScript(const std::string& path, const std::string& body) {
    test_support::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::owner_all | fs::group_read | fs::others_read);
}

// A copy of /bin/sleep, so that the test owns the executable file it probes.
std::string copySleep(const TempDir& dir) {
    const std::string copy = dir / "sleeper";
    fs::copy_file("/bin/sleep", copy);
    return copy;
}

// Runs in `dir`, its output in dir/out and dir/err.
ProcessOptions inDir(const TempDir& dir) {
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.stdoutPath = dir / "out";
    options.stderrPath = dir / "err";
    return options;
}

TEST(StartProcess, ArgumentsArriveWholeInANewSessionAndWorkingDirectory) {
    TempDir dir;
    const std::string folder = dir / "folder with blank";
    fs::create_directories(folder);
    // Writes its cwd, its arguments one per line, its pid and its session id.
    writeScript(folder + "/stub",
                "{ pwd; echo \"$#\"; printf '%s\\n' \"$@\"; echo $$; cut -d' ' -f6 /proc/$$/stat; "
                "} > report.tmp && mv report.tmp report\n");
    ASSERT_TRUE(startProcess(folder + "/stub", {"--notoccupied=/a b/launcher", "", "x"}, folder));
    ASSERT_TRUE(eventually([&] { return fs::exists(folder + "/report"); }, 30s));
    const std::string report = test_support::read_file(folder + "/report");
    std::istringstream lines(report);
    std::string cwd, count, first, second, third, pid, session;
    std::getline(lines, cwd);
    std::getline(lines, count);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    std::getline(lines, pid);
    std::getline(lines, session);
    EXPECT_EQ(cwd, folder);
    EXPECT_EQ(count, "3");
    EXPECT_EQ(first, "--notoccupied=/a b/launcher");
    EXPECT_EQ(second, "");
    EXPECT_EQ(third, "x");
    // Leader of a session of its own: not ended with our process group.
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, std::to_string(getsid(0)));
}

TEST(StartProcess, ReportsWhatCannotStart) {
    TempDir dir;
    writeScript(dir / "ok", "exit 0\n");
    test_support::write_file(dir / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(startProcess(dir / "missing", {}, dir.path()));
    EXPECT_FALSE(startProcess(dir / "not-executable", {}, dir.path()));
    EXPECT_FALSE(startProcess(dir / "ok", {}, dir / "no-such-folder"));
    EXPECT_TRUE(startProcess(dir / "ok", {}, dir.path()));
}

TEST(PlatformNames, RunningExecutableIsAbsoluteAndNamesThisProgram) {
    const std::string self = runningExecutablePath().string();
    ASSERT_TRUE(fs::path(self).is_absolute()) << self;
    EXPECT_EQ(fs::canonical(self), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(fs::path(self).filename(), "launcher_process_tests");
    EXPECT_EQ(executableFileName("launcher"), "launcher");
}

TEST(ProbeFileForUpdate, RunningExecutableIsInUseUntilItEnds) {
    TempDir dir;
    const std::string sleeper = copySleep(dir);
    {
        ChildProcess child({sleeper, "60"}, inDir(dir));
        ASSERT_TRUE(eventually(
            [&] { return probeFileForUpdate(sleeper).state == FileUpdateProbe::InUse; }, 30s));
    }
    EXPECT_EQ(probeFileForUpdate(sleeper).state, FileUpdateProbe::Released);
}

TEST(ProbeFileForUpdate, OtherRefusalsAreFailuresWithAReason) {
    TempDir dir;
    for (const std::string& path : {dir.path(), dir / "missing"}) {
        const FileProbeResult probe = probeFileForUpdate(path);
        EXPECT_EQ(probe.state, FileUpdateProbe::Failed) << path;
        EXPECT_FALSE(probe.reason.empty()) << path;
    }
}

class NotOccupiedTest : public ::testing::Test {
protected:
    // Parsed with a ticket of the test program's folder, as a hand-over passes it.
    bool parse(const std::string& option) {
        std::vector<std::string> arguments = withTicket(m_launcher.getLayout(), {option});
        EXPECT_EQ(arguments.size(), 2u) << "no ticket issued";
        arguments.insert(arguments.begin(), "launcher");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        s_launcher = &m_launcher;
        return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    }
    Launcher m_launcher{{"https://127.0.0.1:1/version_update_info.xml", "launcher0.2", "0.2.2"}};
};

TEST_F(NotOccupiedTest, WaitEndsOnlyAfterTheRunningProgramHasEnded) {
    TempDir dir;
    const std::string sleeper = copySleep(dir);
    ChildProcess child({sleeper, "60"}, inDir(dir));
    ASSERT_TRUE(eventually(
        [&] { return probeFileForUpdate(sleeper).state == FileUpdateProbe::InUse; }, 30s));
    // Ended from another thread while the wait runs; the flag is set before the kill, so a
    // wait that returned early finds it still clear.
    const pid_t pid = child.pid();
    std::atomic<bool> killing{false};
    std::thread stopper([pid, &killing] {
        std::this_thread::sleep_for(300ms);
        killing = true;
        ::kill(pid, SIGTERM);
    });
    const bool goOn = parse("--notoccupied=" + sleeper);
    const bool waitedForTheKill = killing;
    stopper.join();
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(waitedForTheKill) << "the wait returned while the program was still running";
    // The file is released while the process ends, a moment before it can be reaped.
    EXPECT_TRUE(child.waitForExit(30s).has_value());
}

TEST_F(NotOccupiedTest, UnusableTargetGivesUpWithOneLine) {
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(parse("--notoccupied=" + dir.path()));
    EXPECT_TRUE(parse("--notoccupied=" + (dir / "missing")));
    EXPECT_TRUE(parse("--notoccupied="));
    const std::string errors = testing::internal::GetCapturedStderr();
    // The folder is refused for good (no wait); the missing file means no wait at all.
    EXPECT_EQ(errors,
              "Error[parseCommandLine]: wait for <" + dir.path() + "> failed (Is a directory).\n");
}

} // namespace
