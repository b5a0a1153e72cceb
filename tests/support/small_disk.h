// Test helper: a small file system for one test body, to see what a full disk does
// (RLIMIT_FSIZE gives EFBIG, not a full disk). POSIX with root or user namespaces only;
// elsewhere nothing runs and the test skips.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// Runs `body` in a forked copy of the test process (runInChild) inside a private mount
// namespace, with a tmpfs of `bytes` mounted at `folder` (made when missing) and standard
// error in `stderrPath`; the test's own view of the folder stays as it was, and the tmpfs
// ends with the child. The body's result (121 when the mount failed), or nothing when no
// private mount namespace can be made here.
std::optional<int> runOnSmallDisk(const std::string& folder, std::uint64_t bytes,
                                  const std::string& stderrPath, const std::function<int()>& body);

// Whether `unshare -m` can give a script a private mount namespace here.
bool privateMountsWork();

} // namespace test_support
