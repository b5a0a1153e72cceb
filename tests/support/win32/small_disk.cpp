#include "support/small_disk.h"

namespace test_support {

// No private mounts on Windows: the tests that need a small disk skip.
std::optional<int> runOnSmallDisk(const std::string&, std::uint64_t, const std::string&,
                                  const std::function<int()>&) {
    return std::nullopt;
}

bool privateMountsWork() {
    return false;
}

} // namespace test_support
