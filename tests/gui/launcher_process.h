// Test helpers: a launcher folder made from the build's program and
// resources, and a child process run in it. Failures throw std::runtime_error.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gui_test {

// Copies `program` (under its own file name), the build's resources/fonts and
// resources/textures, and `caFile` as curl-ca-bundle.crt into `folder`.
void installLauncher(const std::string& folder, const std::string& program,
                     const std::string& caFile);

// A child process with `folder` as its working directory and its output in
// folder/stdout.txt and folder/stderr.txt. Killed by the destructor if it
// still runs.
class ChildProcess {
public:
    // `unset` names environment variables the child does not inherit.
    ChildProcess(const std::string& program, const std::string& folder,
                 const std::vector<std::string>& arguments = {},
                 const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit status, or nothing when the process did not end within `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // Everything the process wrote so far, for failure messages.
    std::string output() const;

private:
    std::string m_folder;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Polls `condition` every 100 ms until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace gui_test
