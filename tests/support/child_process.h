// Test helper: a program started from an argument vector (no shell), with its output in
// files, killed with its process group (on Windows: its job) and reaped by the destructor if
// it still runs. Used from the test's thread only. Failures to start throw std::runtime_error.
// posix/ starts it with posix_spawn, win32/ with CreateProcessW.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace test_support {

class TempDir;

// How a child is started. Empty fields keep the test process's own setting.
struct ProcessOptions {
    std::string program;          // the file to run; empty: argv[0], looked up in the test's PATH
    std::string workingDirectory; // empty: the test's own
    std::string stdoutPath;       // truncated; empty: a private file that output() reads
    std::string stderrPath;       // truncated; empty: wherever standard output goes
    std::map<std::string, std::string> setEnv;
    std::vector<std::string> unsetEnv;
};

// An exit status: the exit code (0-255), or minus the signal number when a signal ended it.
inline bool endedBySignal(int status) {
    return status < 0;
}

class ChildProcess {
public:
    // Standard input is /dev/null, signals have their default dispositions, no signal is
    // blocked, and no descriptor above 2 is inherited. The child leads its own process group.
    explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    // Kills the child's group with SIGKILL if the child still runs, and reaps it. Processes
    // left by a child that has ended on its own are not touched.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it still runs; reaps it once it has ended (the status is kept).
    bool running();
    // Sends `number` to the child alone, if it still runs. Windows has no signals: the
    // child is terminated and its status is minus `number`.
    void signal(int number);
    // The exit status once it has ended within `limit`, nothing when it still runs then.
    [[nodiscard]] std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // The exit status, however long that takes.
    int wait();
    // Everything written so far to standard output, then to standard error.
    std::string output() const;

private:
    struct Native; // what the platform holds beyond the pid
    // Where the child writes standard output and standard error (a private file for the
    // first when `options` names none; an empty second: with the first), recorded for
    // output(). Throws when `argv` names no program.
    std::pair<std::string, std::string> outputPaths(const std::vector<std::string>& argv,
                                                    const ProcessOptions& options);
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::unique_ptr<Native> m_native;
    std::unique_ptr<TempDir> m_privateFolder; // holds the output file when no path was given
    std::vector<std::string> m_outputFiles;
};

// POSIX only. Runs `body` in a forked copy of the test process and returns its result as the exit
// status (minus the signal number if a signal ended it; 125 if `body` threw). For tests
// that change what holds for the whole process: resource limits, user, signal handling.
int runInChild(const std::function<int()>& body);

struct ProcessResult {
    int status = -1; // as ChildProcess::wait()
    std::string output;
};

// Runs `argv` to its end; the output is standard output and error together unless the
// options name files for them. Throws std::runtime_error (and kills it) when it still runs
// after `limit`, so that no test waits for a hung program.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(120));

} // namespace test_support
