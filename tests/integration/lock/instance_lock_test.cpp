// The instance lock between real processes: exclusive, dropped when its holder is killed,
// never inherited by a program the holder starts.
#include "lock/instance_lock.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

namespace {

// Runs LOCK_HOLDER as a second process against a lock file in a temporary folder made for each
// test, and sets its exit status beside what InstanceLock::tryFor returns in the test process.
// startHolder returns once the child has written its ready file, which it does after taking the
// lock, so later steps can count on the lock being held. tryInChild makes one attempt from another
// process: 0 means taken, 3 means not.
class InstanceLockTest : public ::testing::Test {
protected:
    std::string lockPath() const { return dir / "launcher.lock"; }
    // Starts a holder of the lock and waits until it holds it.
    std::unique_ptr<ChildProcess> startHolder(const std::vector<std::string>& extra = {}) {
        // The ready file has one fixed name, so a second holder in the same test would find the
        // first one's file and not be waited for.
        std::vector<std::string> argv{LOCK_HOLDER, "hold", lockPath(), dir / "ready"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto holder = std::make_unique<ChildProcess>(argv, options());
        EXPECT_TRUE(eventually([&] { return boost::filesystem::exists(dir / "ready"); }, 10s))
            << holder->output();
        return holder;
    }
    int tryInChild(int timeoutMs) {
        return test_support::runProcess({LOCK_HOLDER, "try", lockPath(), std::to_string(timeoutMs)},
                                        options(), 30s)
            .status;
    }
    test_support::ProcessOptions options() const {
        test_support::ProcessOptions o;
        o.program = LOCK_HOLDER;
        return o;
    }
    test_support::TempDir dir;
};

TEST_F(InstanceLockTest, OnlyOneProcessHoldsIt) {
    auto holder = startHolder();
    // The helper exits with 3 for a refusal of either kind; the attempt made in this process tells
    // Busy from Failed.
    EXPECT_EQ(tryInChild(300), 3);
    const LockAttempt busy = InstanceLock::tryFor(lockPath(), 200ms);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.kind(), LockRefusal::Busy);
    EXPECT_TRUE(holder->running());
}

TEST_F(InstanceLockTest, AKilledHolderReleasesIt) {
    auto holder = startHolder();
    // A waiter started while it is held takes it once the holder is gone.
    ChildProcess waiter({LOCK_HOLDER, "try", lockPath(), "20000"}, options());
    // SIGKILL cannot be caught, so no destructor in the holder runs to release the lock.
    holder->signal(SIGKILL);
    ASSERT_EQ(holder->waitForExit(10s), -SIGKILL);
    EXPECT_EQ(waiter.waitForExit(30s), 0) << waiter.output();
    EXPECT_TRUE(InstanceLock::tryFor(lockPath(), 5s));
}

TEST_F(InstanceLockTest, AProgramStartedByTheHolderDoesNotInheritIt) {
    auto holder = startHolder({dir / "child-ready"});
    ASSERT_TRUE(eventually([&] { return boost::filesystem::exists(dir / "child-ready"); }, 10s));
    // The helper renames a finished file into place, so the process id read here is complete.
    const pid_t child = std::stoi(test_support::read_file(dir / "child-ready"));
    holder->signal(SIGKILL);
    ASSERT_EQ(holder->waitForExit(10s), -SIGKILL);
    // Signal 0 only asks whether the process exists; were it gone, a free lock would prove nothing
    // about inheritance.
    ASSERT_EQ(kill(child, 0), 0) << "the started program should still run";
    EXPECT_TRUE(InstanceLock::tryFor(lockPath(), 2s));
    // The child sleeps forever and has outlived its holder, so the test has to end it.
    kill(child, SIGKILL);
}

TEST_F(InstanceLockTest, ReleasedWithTheObjectAndRetakenAtOnce) {
    LockAttempt first = InstanceLock::tryFor(lockPath(), 0ms);
    ASSERT_TRUE(first);
    ASSERT_NE(first.value(), nullptr);
    EXPECT_EQ(tryInChild(0), 3);
    // Destroys the lock while the attempt object lives on; the zero timeout below leaves no time
    // for a late release.
    first.value().reset();
    EXPECT_EQ(tryInChild(0), 0);
}

TEST_F(InstanceLockTest, AnUnopenableLockFileFailsAtOnceWithOneLine) {
    // The lock may wait 60 s but the run is given 30 s, so retrying an open error until the
    // deadline would not pass.
    const auto result = test_support::runProcess(
        {LOCK_HOLDER, "try", dir / "missing/launcher.lock", "60000"}, options(), 30s);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.output.find("Error[InstanceLock]: lock <"), std::string::npos)
        << result.output;
    const std::string path = dir / "missing/launcher.lock";
    const LockAttempt failed = InstanceLock::tryFor(path, 60s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.kind(), LockRefusal::Failed);
    EXPECT_EQ(failed.cause().rfind("lock <" + path + "> failed: ", 0), 0u) << failed.cause();
}

} // namespace
