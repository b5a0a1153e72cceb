// One launcher at work per folder, with real launcher processes: a start that finds the
// folder's lock taken, or a hand-over copy running, ends at once with status 0 and does
// nothing; two starts at once give one download, one install and one start.
#include "staged_fixture.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace fs = boost::filesystem;
using test_support::countOf;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

class InstanceStartTest : public StagedTest {
protected:
    std::unique_ptr<ChildProcess> start(const std::string& name,
                                        const std::vector<std::string>& argv) {
        test_support::ProcessOptions options;
        options.program = argv[0];
        options.workingDirectory = m_folder;
        options.stdoutPath = m_root / (name + "-out.txt");
        options.stderrPath = m_root / (name + "-err.txt");
        return std::make_unique<ChildProcess>(argv, options);
    }
    std::unique_ptr<ChildProcess> startLauncher(const std::string& name) {
        return start(name, {inFolder("launcher")});
    }
    std::string errorsOf(const std::string& name) const {
        return read_file(m_root / (name + "-err.txt"));
    }
};

TEST_F(InstanceStartTest, AHeldLockEndsTheStartAtOnceDoingNothing) {
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);
    auto holder =
        start("holder", {LOCK_HOLDER, "hold", inFolder("launcher.lock"), m_root / "holder-ready"});
    ASSERT_TRUE(eventually([&] { return fs::exists(m_root / "holder-ready"); }, 30s));
    // The logs belong to the run that holds the lock: they are neither rotated nor cut.
    write_file(inFolder("launcher.log"), "the run at work\n");
    write_file(inFolder("launcher.log.1"), "the run before\n");

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(requestedPaths().empty());
    EXPECT_FALSE(fs::exists(line()));
    EXPECT_TRUE(holder->running());
    // The log of the run at work goes on; this start says in one line why it did nothing.
    const std::string log = read_file(inFolder("launcher.log"));
    EXPECT_EQ(log.rfind("the run at work\n", 0), 0u) << log;
    const std::string note = "Note[prepareStart]: another launcher is at work in this folder";
    EXPECT_NE(log.find(note), std::string::npos) << log;
    EXPECT_EQ(log.find(note), log.rfind(note)) << log;
    EXPECT_EQ(read_file(inFolder("launcher.log.1")), "the run before\n");
}

TEST_F(InstanceStartTest, ARunningHandOverCopyEndsTheStartAtOnce) {
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);
    // A program running from unziper/launcher, as the copy of a hand-over would.
    fs::create_directories(inFolder("unziper"));
    fs::copy_file(LOCK_HOLDER, inFolder("unziper/launcher"));
    auto copy = start("copy", {inFolder("unziper/launcher"), "sleep", m_root / "copy-ready"});
    ASSERT_TRUE(eventually([&] { return fs::exists(m_root / "copy-ready"); }, 30s));

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(requestedPaths().empty());
    EXPECT_TRUE(fs::exists(inFolder("unziper/launcher")));
    EXPECT_TRUE(copy->running());
}

// The lock is not inherited: the software started by one run still runs while the next
// run takes the lock and starts it again.
TEST_F(InstanceStartTest, TheStartedSoftwareDoesNotHoldTheLock) {
    test_support::ZipBuilder()
        .unixFile(
            "tavrik",
            "#!/bin/sh\necho 0.2.1 >> ../starts.log\necho $$ > ../software.pid\nexec sleep 60\n",
            0755)
        .write(m_site + "/tavrik-0.2.1.zip");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult first = runLauncher();
    ASSERT_TRUE(eventually([&] { return starts() == "0.2.1\n"; }, 60s)) << first.err;
    ASSERT_TRUE(eventually([&] { return fs::exists(inFolder("software.pid")); }, 10s));
    const pid_t software = std::stoi(read_file(inFolder("software.pid")));
    const RunResult second = runLauncher();
    const bool startedTwice = eventually([&] { return starts() == "0.2.1\n0.2.1\n"; }, 60s);
    ::kill(software, SIGKILL);
    if (fs::exists(inFolder("software.pid")))
        ::kill(std::stoi(read_file(inFolder("software.pid"))), SIGKILL);
    EXPECT_EQ(first.status, 255);
    EXPECT_EQ(second.status, 255) << second.err;
    EXPECT_TRUE(startedTwice) << starts() << second.err;
}

class TwoAtOnceTest : public InstanceStartTest, public ::testing::WithParamInterface<int> {};

TEST_P(TwoAtOnceTest, OneDownloadOneInstallOneStart) {
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    // At about 1 MB/s the install takes a quarter of a second, as a real one takes longer
    // than the stagger: otherwise the first would have ended before the second started.
    const std::string slowZip = "_slow/1000000/tavrik-0.2.1.zip";
    publishLine(slowZip, 1);

    auto first = startLauncher("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam())); // the stagger under test
    auto second = startLauncher("second");
    const std::optional<int> firstStatus = first->waitForExit(120s);
    const std::optional<int> secondStatus = second->waitForExit(120s);
    ASSERT_TRUE(firstStatus && secondStatus);

    // The one at work ends as the console launcher does (255); the other at once with 0.
    std::vector<int> statuses{*firstStatus, *secondStatus};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{0, 255})) << errorsOf("first") << errorsOf("second");
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x"));
    EXPECT_EQ(starts(), "0.2.1\n");
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(countOf(paths, "/version_update_info.xml"), 1u);
    EXPECT_EQ(countOf(paths, "/" + slowZip), 1u);
    EXPECT_EQ(errorsOf("first") + errorsOf("second"), "");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    Tree expected = zip;
    expected["started"] = line() + "\n";
    EXPECT_EQ(snapshot(line()), expected);
}

INSTANTIATE_TEST_SUITE_P(Staggers, TwoAtOnceTest, ::testing::Values(0, 50, 150),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// The log and the lock are the folder's own files: a link put in their place is never
// followed, whether the lock is held by another launcher (the log is appended to) or not
// (the log is rotated), and a dangling link makes no file where it points.
class OwnFilesTest : public InstanceStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnFilesTest, ALinkedLogIsNeverWrittenThrough) {
    const bool lockHeld = GetParam();
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);
    write_file(m_root / "outside.txt", "outside\n");
    fs::create_symlink(m_root / "outside.txt", inFolder("launcher.log"));
    std::unique_ptr<ChildProcess> holder;
    if (lockHeld) {
        holder = start("holder",
                       {LOCK_HOLDER, "hold", inFolder("launcher.lock"), m_root / "holder-ready"});
        ASSERT_TRUE(eventually([&] { return fs::exists(m_root / "holder-ready"); }, 30s));
    }

    const RunResult run = runLauncher({"--softwarever=tavrik-0.2"});

    EXPECT_EQ(read_file(m_root / "outside.txt"), "outside\n");
    if (lockHeld) {
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(fs::is_symlink(inFolder("launcher.log")));
    } else {
        ASSERT_TRUE(eventually([&] { return starts() == "0.2.1\n"; }, 60s)) << run.err;
        // Rotated as a name: the link moved aside, a regular log in its place.
        EXPECT_TRUE(fs::is_symlink(inFolder("launcher.log.1")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inFolder("launcher.log"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Lock, OwnFilesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "held" : "free"; });

TEST_F(InstanceStartTest, ADanglingLockLinkMakesNoFileWhereItPoints) {
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);
    fs::create_symlink(m_root / "made-by-the-lock", inFolder("launcher.lock"));

    const RunResult run = runLauncher();

    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "made-by-the-lock")));
    EXPECT_NE(run.err.find("launcher.lock"), std::string::npos) << run.err;
    EXPECT_EQ(starts(), "");
}

// An option value holding a line break stays on its own line, escaped, on the console and
// in the log: it cannot write a line of its own.
TEST_F(InstanceStartTest, AnOptionValueCannotWriteALineOfItsOwn) {
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult run = runLauncher({"--softwarever=x\nError: forged\r", "--x\n=\x1b"});

    ASSERT_TRUE(eventually([&] { return fs::exists(inFolder("launcher.log")); }, 30s));
    for (const std::string& text : {run.out, run.err, read_file(inFolder("launcher.log"))}) {
        EXPECT_EQ(text.find("\nError: forged"), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    }
    EXPECT_NE(run.out.find("softwarever=x\\nError: forged\\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("x\\n=\\x1B\n"), std::string::npos) << run.out;
}

} // namespace
} // namespace launcher_test
