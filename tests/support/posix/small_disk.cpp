/*
 * Runs a test body on a tmpfs of limited size mounted over a folder. The mount is made in a forked
 * child with its own mount namespace, so it goes away with that namespace and the test's view of
 * the folder does not change.
 */
#include "support/small_disk.h"

#include "support/child_process.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <exception>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace test_support {

namespace {

// A namespace of our own whose mounts do not reach the test's.
bool privateNamespace() {
    // The order matters: without a successful unshare first, the change to private would hit the
    // test's own mounts.
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

bool privateMountsWork() {
    try {
        return runProcess({"unshare", "-m", "true"}, {}, std::chrono::seconds(20)).status == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<int> runOnSmallDisk(const std::string& folder, std::uint64_t bytes,
                                  const std::string& stderrPath, const std::function<int()>& body) {
    // A trial in a child of its own, so that missing rights give nothing rather than a failure
    // code.
    if (runInChild([] { return privateNamespace() ? 0 : 1; }) != 0)
        return std::nullopt;
    boost::filesystem::create_directories(folder);
    return runInChild([&] {
        const int log = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log < 0 || dup2(log, 2) < 0 || !privateNamespace())
            return 120;
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return 121;
        return body();
    });
}

} // namespace test_support
