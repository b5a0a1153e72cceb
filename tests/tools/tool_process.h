// Runs a program to its end for the vendor tool tests: argument vector (no
// shell), working directory, extra or removed environment variables, with
// standard output and error captured together. Throws std::runtime_error when
// the program cannot be started.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tools_test {

struct ProcessResult {
    int status = -1; // exit status, or -1 when ended by a signal
    std::string output;
};

struct ProcessOptions {
    std::string workingDirectory; // empty: the test's own
    std::map<std::string, std::string> setEnv;
    std::vector<std::string> unsetEnv;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The release tool in the source tree, run with python3: "publish" + arguments.
ProcessResult runPublish(const std::vector<std::string>& arguments);

// LAUNCHER_SOURCE_DIR from the environment (set by CTest), else the configured tree.
std::string sourceDir();

} // namespace tools_test
