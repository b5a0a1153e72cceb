// Runs the vendor's tools for their tests, with the shared child-process helper.
// Throws std::runtime_error when a program cannot be started or copied.
#pragma once

#include "support/child_process.h"

#include <string>
#include <vector>

namespace tools_test {

// The release tool in the source tree, run with python3: "publish" + arguments.
test_support::ProcessResult runPublish(const std::vector<std::string>& arguments);

// The built demo software copied into `folder` as "vantorium"; returns its path.
std::string installDemoSoftware(const std::string& folder);

} // namespace tools_test
