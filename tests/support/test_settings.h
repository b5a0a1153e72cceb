// Where the tests' sources and build are, fixed when the tests are built, and the loopback
// port that launchers under test fetch their manifest from.
#pragma once

#include <string>

namespace test_support {

const std::string& sourceDir();
const std::string& binaryDir();
// `path` (relative to the build folder) below the build folder.
std::string inBinaryDir(const std::string& path);
// The loopback port that launchers under test started by this test program fetch their
// manifest from: held by the program for its lifetime and given to them in
// LAUNCHER_TEST_VENDOR_PORT (launchers built for https://127.0.0.1:PORT read it); 0 when
// the build's manifest URL is not on loopback.
int launcherTestPort();

} // namespace test_support
