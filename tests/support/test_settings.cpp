#include "support/test_settings.h"

#include "support/host_process.h"

#include <cstdlib>

namespace test_support {

const std::string& sourceDir() {
    static const std::string dir = fromBuildPath(TEST_SUPPORT_SOURCE_DIR);
    return dir;
}

const std::string& binaryDir() {
    static const std::string dir = fromBuildPath(TEST_SUPPORT_BINARY_DIR);
    return dir;
}

std::string inBinaryDir(const std::string& path) {
    return binaryDir() + "/" + path;
}

int launcherTestPort() {
    return std::atoi(TEST_SUPPORT_LAUNCHER_PORT);
}

} // namespace test_support
