// Test helper: a program of the machine that runs the tests (python3 with the test servers),
// started from a test program. On POSIX it is a ChildProcess. A Windows test program runs
// under Wine, which starts a Linux program but gives no handle to it: the program is told
// to stop through a stop file and tells its end through an ended file, both in `stateDir`
// (every such program takes "--stop-file FILE --ended-file FILE"). Paths in `argv` are the
// host's: pass them through hostPath(). Test thread only; failures to start throw.
#pragma once

#include "support/child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess;

class HostProcess {
public:
    // `argv[0]` is looked up in the host's PATH. Standard error goes to `stateDir`/stderr
    // where the platform can redirect it.
    HostProcess(std::vector<std::string> argv, const std::string& stateDir);
    // stop()
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool running();
    // Asks it to end and waits up to 5 s; on POSIX it is then killed.
    void stop();

private:
    std::string m_stateDir;
    std::unique_ptr<ChildProcess> m_child; // POSIX only
    bool m_stopped = false;
};

// Runs `argv` (a host program, looked up in the host's PATH) to its end, as runProcess does
// on POSIX: its output is standard output and error together. Paths in `argv` are the
// host's: pass them through hostPath(). Throws std::runtime_error (and kills it) when it
// still runs after `limit`. Under Wine tests/support/host_run.py runs it and reports back
// through files.
ProcessResult runHostProgram(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit = std::chrono::seconds(120));

// `path` as the host names it: unchanged on POSIX, the Unix path under Wine.
std::string hostPath(const std::string& path);

// A path compiled in by the build (a Unix path) as this program names it: unchanged on
// POSIX, its DOS form ("Z:\...") under Wine.
std::string fromBuildPath(const std::string& path);

} // namespace test_support
