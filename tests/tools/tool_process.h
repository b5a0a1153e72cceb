// Runs programs for the vendor tool tests: argument vector (no shell), working
// directory, extra or removed environment variables, with standard output and
// error captured together. Throws std::runtime_error when a program cannot be
// started.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {
class TempDir;
}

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

// A started program; the destructor kills and reaps it unless wait() did.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessResult wait();

private:
    std::unique_ptr<test_support::TempDir> m_temp;
    std::string m_outputPath;
    int m_pid = -1;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The release tool in the source tree, run with python3: "publish" + arguments.
ProcessResult runPublish(const std::vector<std::string>& arguments);

// The built demo software copied into `folder` as "vantorium"; returns its path.
std::string installDemoSoftware(const std::string& folder);

} // namespace tools_test
