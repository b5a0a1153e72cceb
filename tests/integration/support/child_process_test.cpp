// The shared child-process helper with real processes: exit statuses, output,
// environment and working directory, time limits, and the kill of a whole group.
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::ProcessOptions;
using test_support::runProcess;
using test_support::TempDir;

// Runs short sh scripts and plain commands as real children and compares the reported status,
// output and lifetime with what each script was written to do. Most tests go through runProcess,
// or through a ChildProcess when they must look at the child while it runs. The last test needs a
// grandchild, whose id travels through a file and whose end is read from /proc, because the test
// process is not its parent and cannot wait for it.
std::vector<std::string> shell(const std::string& script) {
    return {"sh", "-c", script};
}

// Gone, or a zombie that only waits for its new parent.
bool ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself hold spaces or a ')', so the state is
    // read after the last one: "12 (sh) Z 1" matches ") Z".
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

struct StatusCase {
    const char* script;
    int status;
};

TEST(ChildProcessStatus, IsTheExitCodeOrMinusTheSignal) {
    for (const StatusCase& c :
         {StatusCase{"exit 0", 0}, StatusCase{"exit 3", 3}, StatusCase{"exit 255", 255},
          StatusCase{"kill -TERM $$", -SIGTERM}, StatusCase{"kill -KILL $$", -SIGKILL}}) {
        const int status = runProcess(shell(c.script)).status;
        EXPECT_EQ(status, c.status) << c.script;
        EXPECT_EQ(test_support::endedBySignal(status), c.status < 0) << c.script;
    }
}

TEST(ChildProcessStart, RunsInItsFolderWithTheEnvironmentItIsGiven) {
    TempDir dir;
    // Both variables exist in the test process, so a child that merely inherited its environment
    // would print "inherited" twice.
    ASSERT_EQ(setenv("CHILD_TEST_UNSET", "inherited", 1), 0);
    ASSERT_EQ(setenv("CHILD_TEST_SET", "inherited", 1), 0);
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.setEnv["CHILD_TEST_SET"] = "given";
    options.unsetEnv = {"CHILD_TEST_UNSET"};
    // The form ${NAME-unset} prints "unset" only for a variable that does not exist, so an empty
    // one would fail. The final cat ends only when standard input does.
    const test_support::ProcessResult result = runProcess(
        shell("pwd; echo \"$CHILD_TEST_SET\"; echo \"${CHILD_TEST_UNSET-unset}\" >&2; cat"),
        options);
    unsetenv("CHILD_TEST_UNSET");
    unsetenv("CHILD_TEST_SET");
    EXPECT_EQ(result.status, 0);
    // Standard error follows standard output in the one captured file; stdin is empty.
    EXPECT_EQ(result.output, dir.path() + "\ngiven\nunset\n");
}

TEST(ChildProcessStart, OutputFilesAreReadStandardOutputFirst) {
    TempDir dir;
    ProcessOptions options;
    options.stdoutPath = dir / "out";
    options.stderrPath = dir / "err";
    // The script writes to standard error first, so the order expected from output() cannot come
    // from the time of writing.
    ChildProcess child(shell("echo to-err >&2; echo to-out"), options);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(test_support::read_file(dir / "out"), "to-out\n");
    EXPECT_EQ(test_support::read_file(dir / "err"), "to-err\n");
    EXPECT_EQ(child.output(), "to-out\nto-err\n");
}

TEST(ChildProcessStart, WhatCannotStartThrows) {
    TempDir dir;
    EXPECT_THROW(ChildProcess({dir / "missing"}), std::runtime_error);
    ProcessOptions options;
    options.workingDirectory = dir / "missing";
    EXPECT_THROW(ChildProcess({"true"}, options), std::runtime_error);
}

TEST(ChildProcessWait, TheTimeLimitGivesNothingWhileItRuns) {
    ChildProcess child({"sleep", "60"});
    EXPECT_EQ(child.waitForExit(100ms), std::nullopt);
    EXPECT_TRUE(child.running());
    child.signal(SIGTERM);
    EXPECT_EQ(child.waitForExit(30s), -SIGTERM);
    EXPECT_FALSE(child.running());
    // The child was already collected above; asking again must give the same status.
    EXPECT_EQ(child.wait(), -SIGTERM);
}

TEST(ChildProcessEnd, TheDestructorKillsTheGroupOfAChildThatStillRuns) {
    TempDir dir;
    std::string grandchild;
    {
        ProcessOptions options;
        options.workingDirectory = dir.path();
        // The mv makes the file appear with its content complete, and the closing wait keeps the
        // shell running until the destructor comes.
        ChildProcess child(
            shell("sleep 60 & echo $! > grandchild.tmp && mv grandchild.tmp grandchild; wait"),
            options);
        ASSERT_TRUE(eventually([&] { return std::ifstream(dir / "grandchild").good(); }, 30s));
        grandchild = test_support::read_file(dir / "grandchild");
        // Drops the newline that echo wrote, since the id becomes part of a /proc path.
        grandchild.pop_back();
        ASSERT_FALSE(ended(grandchild));
    }
    EXPECT_TRUE(eventually([&] { return ended(grandchild); }, 30s)) << grandchild;
}

} // namespace
