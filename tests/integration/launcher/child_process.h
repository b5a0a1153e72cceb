// Test helper: a child process with its output in files, ended and reaped by
// the destructor if it still runs. Failures to start throw std::runtime_error.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace launcher_test {

class ChildProcess {
public:
    // Runs `executable` with argv[0] = `argv0` and the further `arguments`, in
    // `workingDirectory`, stdout and stderr appended to the two files.
    ChildProcess(const std::string& executable, const std::string& argv0,
                 const std::vector<std::string>& arguments, const std::string& workingDirectory,
                 const std::string& stdoutPath, const std::string& stderrPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it has ended; reaps it (the exit status is kept).
    bool hasExited();
    // The exit status (0-255) once it ended within `seconds`, -1 after a
    // signal; throws std::runtime_error when it still runs by then.
    int waitForExit(double seconds);

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};

// Polls every 50 ms until `condition` holds or `seconds` have passed.
template <class Condition> bool eventually(Condition condition, double seconds);

} // namespace launcher_test

#include <chrono>
#include <thread>

template <class Condition> bool launcher_test::eventually(Condition condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
