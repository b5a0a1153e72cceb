#include "support/test_settings.h"

#include "support/held_port.h"
#include "support/host_process.h"
#include "support/platform_facts.h"

#include <cstdlib>
#include <stdexcept>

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
    // A port of this test program's own, handed to the launchers it starts, so that tests
    // run side by side, each with its vendor server.
    static const int port = [] {
        if (std::atoi(TEST_SUPPORT_LAUNCHER_PORT) == 0)
            return 0;
        const int held = holdLoopbackPort();
        if (held == 0)
            throw std::runtime_error("no loopback port could be held for the vendor server");
        setEnvironmentVariable("LAUNCHER_TEST_VENDOR_PORT", std::to_string(held));
        return held;
    }();
    return port;
}

} // namespace test_support
