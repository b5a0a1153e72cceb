// Where the tests' sources and build are, and the loopback port that launcher
// builds under test fetch their manifest from. Fixed when the tests are built.
#pragma once

#include <string>

namespace test_support {

const std::string& sourceDir();
const std::string& binaryDir();
// `path` (relative to the build folder) below the build folder.
std::string inBinaryDir(const std::string& path);
// The port of the configured https://127.0.0.1:PORT manifest URL; 0 when the
// build's manifest URL is not on loopback.
int launcherTestPort();

} // namespace test_support
